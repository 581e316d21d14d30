// A raw cooperation client for the tests: plain blocking sockets to 127.0.0.1, requests built
// byte by byte, answers read with a poll guard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cooptest {

// A connected socket, or -1.
int Connect(uint16_t port);
bool SendAll(int fd, std::string_view bytes);

// The request as the cooperation client writes it: the POST line, Content-Type, Content-Length
// and the Shift_JIS body (the declaration line and requestXml, given in UTF-8 and converted).
std::string RequestBytes(std::string_view method, std::string_view requestXml);
// A request item's XML: <Request><Method>m</Method><RequestList>list</RequestList></Request>.
std::string RequestXml(std::string_view method, std::string_view listXml);

// Reads one answer: the header up to its empty line and Content-Length body bytes, or up to
// the end of the connection when the header has no Content-Length. Waits at most timeoutMs for
// each piece; what was read so far when the time runs out is answered.
std::string ReadAnswer(int fd, int timeoutMs = 20000);
// Without waiting: reads what has arrived and moves one complete answer to *answer (true),
// keeping the rest for the next call.
bool TakeAnswer(int fd, std::string* answer);
// Drops what was kept for fd (before it is closed).
void Forget(int fd);
// True when the peer has closed the connection (a read answers 0) within timeoutMs; bytes
// still waiting before the end go to *rest.
bool ReadsEnd(int fd, int timeoutMs, std::string* rest = nullptr);

// The answer's body (after the empty line); empty when there is none.
std::string Body(const std::string& answer);
// The full answer the server sends for a body: header lines and Content-Length.
std::string AnswerFor(const std::string& body);
// The body of an answer whose only item is ResultCode = code (the item's XML text ends in a
// line feed, as the document's markup does).
std::string ErrorBody(int32_t code);

}  // namespace cooptest
