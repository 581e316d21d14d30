// Helpers of the stand-in login service: reply texts, text conversion and log masking.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace standin::login {

// How one of the login programs answers.
struct Mode {
    enum class Kind { kNormal, kStatus, kHttp, kEmpty, kGarbage, kShort, kLongField, kDelay };
    Kind kind = Kind::kNormal;
    int value = 0;  // status, HTTP status or delay in milliseconds
};

// Parses "normal", "status:N" (0 to 99), "http:N" (100 to 599), "empty", "garbage", "short",
// "long-field" or "delay:MS" (0 to 60000); false for anything else.
bool ParseMode(std::string_view text, Mode* mode);

// UTF-8 to EUC-JP; false when a character has no EUC-JP form.
bool Utf8ToEucJp(const std::string& utf8, std::string* eucjp);
// EUC-JP to UTF-8; false when the bytes are not EUC-JP.
bool EucJpToUtf8(const std::string& eucjp, std::string* utf8);

// The target with the values of the credential parameters (I_loginid, I_password,
// I_applikey, I_applipwd, applikey) replaced by "****".
std::string MaskTarget(std::string_view target);

// The replies of the programs.
std::string StartupReply(int status, const std::string& key, const std::string& password,
                         int interval, int idleLimit);
std::string SessionReply(int status, int interval, int idleLimit);

}  // namespace standin::login
