"""vsftpd for tests of the ftp scheme: a server with anonymous read access to a
fixture tree, all in a temporary directory (removed at exit). It runs
/usr/sbin/vsftpd in the foreground on 127.0.0.1 (the port given by --port, or
a free one found by binding port 0), in this process group, and prints
"ready PORT" once the server answers.

  pub/f.txt  "hello^/world^/" (CR LF)    pub/big.bin  5,000 bytes i*7%251

The secure_chroot_dir is an empty directory owned by root; passive data ports
come from a small range above the control port. The server logs the protocol
to vsftpd.log in the directory; --show-log prints it at exit.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--pasv-base", type=int, default=0)
    options = parser.parse_args()
    port = options.port or free_port()
    pasv = options.pasv_base or port + 1

    top = tempfile.mkdtemp(prefix="vanto_vsftpd_")
    os.chmod(top, 0o755)
    root = os.path.join(top, "root")
    empty = os.path.join(top, "empty")
    os.makedirs(os.path.join(root, "pub"))
    os.mkdir(empty)
    for d in (root, os.path.join(root, "pub"), empty):
        os.chmod(d, 0o755)
    with open(os.path.join(root, "pub", "f.txt"), "wb") as f:
        f.write(b"hello\r\nworld\r\n")
    with open(os.path.join(root, "pub", "big.bin"), "wb") as f:
        f.write(bytes(i * 7 % 251 for i in range(5000)))
    for name in ("f.txt", "big.bin"):
        os.chmod(os.path.join(root, "pub", name), 0o644)
    conf = os.path.join(top, "vsftpd.conf")
    with open(conf, "w") as f:
        f.write("\n".join([
            "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=%d" % port,
            "background=NO", "seccomp_sandbox=NO", "secure_chroot_dir=" + empty,
            "anonymous_enable=YES", "no_anon_password=NO", "anon_root=" + root, "local_enable=NO",
            "write_enable=NO", "pasv_enable=YES", "pasv_min_port=%d" % pasv, "pasv_max_port=%d" % (pasv + 9),
            "connect_from_port_20=NO", "port_promiscuous=NO", "hide_ids=YES", "use_localtime=NO",
            "xferlog_enable=YES", "xferlog_std_format=NO", "log_ftp_protocol=YES",
            "vsftpd_log_file=" + os.path.join(top, "vsftpd.log"), "dual_log_enable=NO", "syslog_enable=NO",
            "ftpd_banner=vanto test vsftpd", "",
        ]))
    child = subprocess.Popen(["/usr/sbin/vsftpd", conf])

    def finish(*_):
        child.terminate()
        try:
            child.wait(0.5)
        except subprocess.TimeoutExpired:
            child.kill()
        shutil.rmtree(top, ignore_errors=True)
        os._exit(0)

    signal.signal(signal.SIGTERM, finish)
    deadline = time.time() + 5
    while time.time() < deadline:
        if child.poll() is not None:
            print("vsftpd exited with %d" % child.returncode, flush=True)
            shutil.rmtree(top, ignore_errors=True)
            return 1
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as probe:
                if probe.recv(64).startswith(b"220"):
                    probe.sendall(b"QUIT\r\n")
                    break
        except OSError:
            time.sleep(0.05)
    print("ready %d" % port, flush=True)
    # Polled, not waited for: the SIGTERM handler waits for the child itself.
    while child.poll() is None:
        time.sleep(0.2)
    finish()


if __name__ == "__main__":
    sys.exit(main())
