#include "platform/net/peer_user.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace net {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool Address(int fd, bool peer, sockaddr_in* out) {
    socklen_t length = sizeof *out;
    std::memset(out, 0, sizeof *out);
    const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(out), &length)
                        : getsockname(fd, reinterpret_cast<sockaddr*>(out), &length);
    return rc == 0 && length == sizeof *out && out->sin_family == AF_INET;
}

}  // namespace

bool LoopbackPeerUser(int fd, uint32_t* uid) {
    sockaddr_in local{};
    sockaddr_in peer{};
    if (!Address(fd, false, &local) || !Address(fd, true, &peer)) return false;

    Fd diag(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (diag.get() < 0) return false;
    timeval timeout{1, 0};
    setsockopt(diag.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    // The peer's socket seen from its own side: its address and port are the source, ours
    // the destination.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = peer.sin_port;
    message.request.id.idiag_dport = local.sin_port;
    message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
        return false;
    }
    alignas(nlmsghdr) char answer[8192];
    const ssize_t received = recv(diag.get(), answer, sizeof answer, 0);
    if (received <= 0) return false;
    int remaining = static_cast<int>(received);
    for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, remaining);
         h = NLMSG_NEXT(h, remaining)) {
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return false;  // an error or the end
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return false;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        if (found->idiag_family != AF_INET || found->id.idiag_sport != peer.sin_port ||
            found->id.idiag_dport != local.sin_port ||
            found->id.idiag_src[0] != peer.sin_addr.s_addr ||
            found->id.idiag_dst[0] != local.sin_addr.s_addr) {
            return false;
        }
        // A connection's remnant in TIME-WAIT no longer tells whose it was.
        if (found->idiag_state == TCP_TIME_WAIT) return false;
        *uid = found->idiag_uid;
        return true;
    }
    return false;
}

uint32_t CurrentUser() { return geteuid(); }

}  // namespace net
