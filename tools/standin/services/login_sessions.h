// The sessions the login service hands out (session key -> session password), shared with the
// services that check them (the web memo service). Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace standin::login {

class SessionTable {
public:
    void Add(const std::string& key, const std::string& password) {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions_[key] = password;
    }
    // True when key is a live session whose password is password.
    bool Check(const std::string& key, const std::string& password) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(key);
        return it != sessions_.end() && it->second == password;
    }
    bool Contains(const std::string& key) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sessions_.count(key) != 0;
    }
    void Erase(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions_.erase(key);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> sessions_;
};

// The one table of the process. Never destroyed: a request still being answered when the
// process ends (a delayed answer) may look into it after the statics are gone.
inline SessionTable& Sessions() {
    static SessionTable* table = new SessionTable;
    return *table;
}

}  // namespace standin::login
