// Sends as the kernel sees them: the link wraps send(2), so the test counts
// the pieces of one write.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "host/net/net_io.h"
#include "runtime/series.h"

extern "C" ssize_t __real_send(int socket, const void* data, size_t n, int flags);

namespace {

std::vector<size_t>* recorded_sends;

}  // namespace

extern "C" ssize_t __wrap_send(int socket, const void* data, size_t n, int flags) {
    if (recorded_sends) recorded_sends->push_back(n);
    return __real_send(socket, data, n, flags);
}

namespace {

// Both ends of a loopback connection.
struct Connection {
    int client = -1;
    int server = -1;
    Connection() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
        client = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        server = accept(listener, nullptr, nullptr);
        close(listener);
    }
    ~Connection() {
        close(client);
        close(server);
    }
};

TEST(NetSend, AWriteGoesOutInPiecesOfAtMost32000Bytes) {
    Connection c;
    constexpr uint32_t size = 70000;
    Series* data = make_series(size + 1, 1);
    for (uint32_t i = 0; i < size; i++) *bytes_at(data, i) = static_cast<uint8_t>(i % 251);
    data->tail = size;
    std::vector<uint8_t> received;
    std::thread reader([&] {
        uint8_t chunk[65536];
        while (received.size() < size) {
            const ssize_t n = recv(c.server, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            received.insert(received.end(), chunk, chunk + n);
        }
    });
    std::vector<size_t> sends;
    recorded_sends = &sends;
    const int32_t sent = net_send(c.client, data, 0, size, 5000, 0);
    recorded_sends = nullptr;
    reader.join();
    EXPECT_EQ(sent, static_cast<int32_t>(size));
    EXPECT_EQ(sends, (std::vector<size_t>{32000, 32000, 6000}));
    ASSERT_EQ(received.size(), size);
    for (uint32_t i = 0; i < size; i++) ASSERT_EQ(received[i], i % 251) << "at " << i;
    free_series(data);
}

TEST(NetSend, ASocketWithoutPeerFailsAtOnce) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    Series* data = make_series(4, 1);
    data->tail = 3;
    std::vector<size_t> sends;
    recorded_sends = &sends;
    EXPECT_EQ(net_send(s, data, 0, 3, 5000, 0), -1);
    recorded_sends = nullptr;
    EXPECT_TRUE(sends.empty());
    close(s);
    free_series(data);
}

}  // namespace
