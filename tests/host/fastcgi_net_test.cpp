// vanto as a FastCGI application: started by spawn-fcgi with the listening
// socket as its standard input, it serves tests/host/fastcgi_app.vt once per
// request to the raw client tests/host/fcgi_client.py, to cgi-fcgi and to
// nginx (with curl and ab in front). A script that listens by itself shows
// what its request ports answer. Every server runs on loopback in the
// test's own network namespace, in a process group of its own that the test
// ends; nginx keeps its configuration, logs and temporary files in a
// directory of the test's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/peer.h"
#include "support/shell_command.h"
#include "support/vanto_process.h"
#include "support/whole_file.h"

namespace {

using test_support::clock_ms;
using test_support::run_command;

std::string source(const std::string& relative) { return test_support::source_path(relative); }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A server in a process group of its own, its output in a file, started in
// the source directory; the destructor ends the group.
struct Server {
    pid_t group = -1;
    std::string output_path;

    Server(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        static int serial = 0;
        output_path = testing::TempDir() + "vanto_fastcgi_" + std::to_string(getpid()) + "_" +
                      std::to_string(serial++) + ".out";
        group = fork();
        if (group == 0) {
            setpgid(0, 0);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM}) signal(s, SIG_DFL);
            const int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (out < 0 || in < 0 || chdir(VANTO_SOURCE_DIR) != 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (group > 0) setpgid(group, group);
    }
    ~Server() { stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Whether the server is still running.
    bool running() const { return group > 0 && !test_support::leader_exited(group); }

    void stop() {
        if (group <= 0) return;
        test_support::end_group(group);
        group = -1;
    }

    std::string output() const { return test_support::read_whole(output_path); }
};

// vanto under spawn-fcgi, serving the test application on a loopback port.
std::vector<std::string> fastcgi_app(int port) {
    return {"spawn-fcgi", "-n", "-a", "127.0.0.1", "-p", std::to_string(port), "--", VANTO_BINARY,
            "tests/host/fastcgi_app.vt"};
}

// Whether a socket listens on the loopback port within 10 s; read from the
// kernel's table, so that no connection reaches the server to ask.
bool listening(int port) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    const int64_t start = clock_ms();
    while (clock_ms() - start < 10000) {
        std::ifstream table("/proc/net/tcp");
        for (std::string line; std::getline(table, line);) {
            std::istringstream words(line);
            std::string slot, local, remote, state;
            words >> slot >> local >> remote >> state;
            if (local == wanted && state == "0A") return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

test_support::CommandRun client(int port, const std::string& cases) {
    return run_command("/usr/bin/python3 " + quoted(source("tests/host/fcgi_client.py")) + " --port " +
                       std::to_string(port) + " " + cases);
}

#define SKIP_WITHOUT_NAMESPACE()                  \
    if (!test_support::in_private_network()) \
    GTEST_SKIP() << "no network namespace: the fixed ports could be taken"

// The record protocol's edge cases against the application in FastCGI mode:
// every refusal is answered on the wire and the application goes on.
TEST(FastcgiMode, RawClientGetsTheRightRecords) {
    SKIP_WITHOUT_NAMESPACE();
    Server app(fastcgi_app(9000));
    const auto run = client(9000,
                            "get-values unknown-role busy unknown-type big-write long-name other-id split post "
                            "ignore-body overlong-pair params-limit peer-close abort served");
    EXPECT_EQ(run.exit_code, 0) << run.output << "\nserver:\n" << app.output();
    EXPECT_TRUE(app.running()) << app.output();
}

// The listening socket handed over may be IPv6 or a Unix socket as well.
TEST(FastcgiMode, ServesOnIpv6AndUnixSockets) {
    SKIP_WITHOUT_NAMESPACE();
    const std::string socket_path = testing::TempDir() + "vanto_fastcgi_" + std::to_string(getpid()) + ".sock";
    Server ipv6({"spawn-fcgi", "-n", "-a", "::1", "-p", "9005", "--", VANTO_BINARY, "tests/host/fastcgi_app.vt"});
    Server unix_socket({"spawn-fcgi", "-n", "-s", socket_path, "--", VANTO_BINARY, "tests/host/fastcgi_app.vt"});
    auto run = run_command("/usr/bin/python3 " + quoted(source("tests/host/fcgi_client.py")) +
                           " --host ::1 --port 9005 served post launch");
    EXPECT_EQ(run.exit_code, 0) << run.output << ipv6.output();
    run = run_command("/usr/bin/python3 " + quoted(source("tests/host/fcgi_client.py")) + " --host " +
                      quoted(socket_path) + " served launch");
    EXPECT_EQ(run.exit_code, 0) << run.output << unix_socket.output();
    EXPECT_NE(unix_socket.output().find("Launch can only be used by launcher programs.\n"), std::string::npos)
        << unix_socket.output();
    std::filesystem::remove(socket_path);
}

// With FCGI_WEB_SERVER_ADDRS set, a peer it does not name is closed unread.
TEST(FastcgiMode, OnlyTheNamedWebServersAreServed) {
    SKIP_WITHOUT_NAMESPACE();
    Server refusing(fastcgi_app(9001), {"FCGI_WEB_SERVER_ADDRS=10.1.2.3"});
    Server serving(fastcgi_app(9002), {"FCGI_WEB_SERVER_ADDRS=10.1.2.3, 127.0.0.1"});
    auto run = client(9001, "refused");
    EXPECT_EQ(run.exit_code, 0) << run.output << refusing.output();
    run = client(9002, "served");
    EXPECT_EQ(run.exit_code, 0) << run.output << serving.output();
}

// cgi-fcgi passes a CGI request (its environment and standard input) on.
TEST(FastcgiMode, CgiFcgiPostsABody) {
    SKIP_WITHOUT_NAMESPACE();
    Server app(fastcgi_app(9003));
    ASSERT_TRUE(listening(9003)) << app.output();
    const std::string body_file = testing::TempDir() + "vanto_fastcgi_body_" + std::to_string(getpid());
    std::ofstream(body_file) << "name=value&x=1";
    const auto run = run_command("sh -c " + quoted("REQUEST_METHOD=POST CONTENT_LENGTH=14 CONTENT_TYPE=text/plain "
                                                   "QUERY_STRING=echo HTTP_X_SENT_BY=cgi-fcgi "
                                                   "cgi-fcgi -bind -connect 127.0.0.1:9003 < " + body_file));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    for (const char* line : {"Content-Type: text/plain\r\n\r\n", "method: POST\r\n", "length: 14\r\n",
                             "headers: [\"HTTP_X_SENT_BY\" \"cgi-fcgi\"]\r\n", "body: name=value&x=1\r\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << " in:\n" << run.output << app.output();
}

std::string nginx_config(const std::string& dir, int listen, int app) {
    std::string user = geteuid() == 0 ? "user root;\n" : "";
    return user + "worker_processes 1;\nerror_log " + dir + "/error.log;\npid " + dir +
           "/nginx.pid;\nevents { worker_connections 512; }\nhttp {\n    access_log off;\n"
           "    client_body_temp_path " + dir + "/body;\n    fastcgi_temp_path " + dir + "/fastcgi;\n"
           "    proxy_temp_path " + dir + "/proxy;\n    uwsgi_temp_path " + dir + "/uwsgi;\n"
           "    scgi_temp_path " + dir + "/scgi;\n    server {\n        listen 127.0.0.1:" + std::to_string(listen) +
           ";\n        location / {\n            fastcgi_pass 127.0.0.1:" + std::to_string(app) + ";\n"
           "            fastcgi_param GATEWAY_INTERFACE CGI/1.1;\n"
           "            fastcgi_param SERVER_SOFTWARE nginx;\n"
           "            fastcgi_param QUERY_STRING $query_string;\n"
           "            fastcgi_param REQUEST_METHOD $request_method;\n"
           "            fastcgi_param CONTENT_TYPE $content_type;\n"
           "            fastcgi_param CONTENT_LENGTH $content_length;\n"
           "            fastcgi_param SCRIPT_NAME $fastcgi_script_name;\n"
           "            fastcgi_param SERVER_PROTOCOL $server_protocol;\n"
           "            fastcgi_param SERVER_PORT $server_port;\n"
           "            fastcgi_param SERVER_NAME $server_name;\n"
           "            fastcgi_param REMOTE_ADDR $remote_addr;\n"
           "        }\n    }\n}\n";
}

// nginx in front: curl's GET and POST reach the script with their CGI
// fields and headers, and ab's load is served without a failure.
TEST(FastcgiMode, NginxServesGetPostAndLoad) {
    SKIP_WITHOUT_NAMESPACE();
    const std::string dir = testing::TempDir() + "vanto_nginx_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/nginx.conf") << nginx_config(dir, 8080, 9004);
    Server app(fastcgi_app(9004));
    Server nginx({"nginx", "-e", dir + "/error.log", "-p", dir, "-c", dir + "/nginx.conf", "-g", "daemon off;"});
    ASSERT_TRUE(listening(9004)) << app.output();
    ASSERT_TRUE(listening(8080)) << nginx.output();

    auto run = run_command("curl -sS -H 'X-First: one' -H 'X-Second: two' 'http://127.0.0.1:8080/app?echo'");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    for (const char* line : {"query: echo\r\n", "method: GET\r\n", "server: nginx\r\n", "body: \r\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << " in:\n" << run.output;
    EXPECT_NE(run.output.find("\"HTTP_X_FIRST\" \"one\" \"HTTP_X_SECOND\" \"two\""), std::string::npos) << run.output;

    run = run_command("curl -sS --data-binary 'posted=yes' -H 'Content-Type: text/plain' "
                      "'http://127.0.0.1:8080/app?echo'");
    for (const char* line : {"method: POST\r\n", "type: text/plain\r\n", "length: 10\r\n", "body: posted=yes\r\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << " in:\n" << run.output;

    // ab checks that every body has the length of the first.
    run = run_command("ab -n 1000 -c 50 'http://127.0.0.1:8080/app?echo'");
    EXPECT_NE(run.output.find("Complete requests:      1000"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Failed requests:        0"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Non-2xx"), std::string::npos) << run.output;
    EXPECT_TRUE(app.running()) << app.output();
    nginx.stop();
    app.stop();
    std::filesystem::remove_all(dir);
}

// A script given by its full path runs as given, whatever the current
// directory; one that cannot be found gets nginx's 502 for every request,
// and its server says why on standard error, once.
TEST(FastcgiMode, NginxRunsAScriptGivenByItsFullPath) {
    SKIP_WITHOUT_NAMESPACE();
    const std::string dir = testing::TempDir() + "vanto_nginx_full_" + std::to_string(getpid());
    std::filesystem::create_directories(dir + "/site");
    std::ofstream(dir + "/nginx.conf") << nginx_config(dir + "/site", 8081, 9006);
    std::ofstream(dir + "/missing.conf") << nginx_config(dir, 8082, 9007);
    Server app({"spawn-fcgi", "-n", "-a", "127.0.0.1", "-p", "9006", "--", VANTO_BINARY, source("tests/host/fastcgi_app.vt")});
    Server missing({"spawn-fcgi", "-n", "-a", "127.0.0.1", "-p", "9007", "--", VANTO_BINARY, dir + "/no-such.vt"});
    Server nginx({"nginx", "-e", dir + "/error.log", "-p", dir, "-c", dir + "/nginx.conf", "-g", "daemon off;"});
    Server nginx_missing({"nginx", "-e", dir + "/error2.log", "-p", dir, "-c", dir + "/missing.conf", "-g", "daemon off;"});
    for (int port : {9006, 9007, 8081, 8082}) ASSERT_TRUE(listening(port)) << port << app.output() << nginx.output();

    auto run = run_command("curl -sS 'http://127.0.0.1:8081/app?echo'");
    EXPECT_NE(run.output.find("query: echo\r\n"), std::string::npos) << run.output << app.output();
    for (int i = 0; i < 2; i++) {
        run = run_command("curl -sS -o /dev/null -w '%{http_code}' 'http://127.0.0.1:8082/app?echo'");
        EXPECT_EQ(run.output, "502") << run.output;
    }
    const std::string told = "FastCGI: cannot find the script " + dir + "/no-such.vt\n";
    const std::string said = missing.output();
    EXPECT_NE(said.find(told), std::string::npos) << said;
    EXPECT_EQ(said.find(told, said.find(told) + 1), std::string::npos) << "told more than once:\n" << said;
    nginx.stop();
    nginx_missing.stop();
    app.stop();
    missing.stop();
    std::filesystem::remove_all(dir);
}

// A script that listens by itself sees what its request ports answer: a
// no-wait read before the parameters are whole, an aborted request, a
// stream that runs past, a web server gone, and waits on both kinds of port.
TEST(FastcgiScript, RequestPortsAnswerTheScript) {
    SKIP_WITHOUT_NAMESPACE();
    Server script({VANTO_BINARY, "-qws", "tests/host/fastcgi_listen.vt", "9100"});
    const auto run = client(9100, "script-no-wait script-abort script-overrun script-peer-close script-wait");
    EXPECT_EQ(run.exit_code, 0) << run.output << "\nscript:\n" << script.output();
    const int64_t start = clock_ms();
    while (script.running() && clock_ms() - start < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(script.output(),
              "no-wait read: -4\n"
              "abort: abort 512 512\n"
              "overrun: 511 511 511\n"
              "gone: 512\n"
              "wait: true true\n"
              "done\n");
}

}  // namespace
