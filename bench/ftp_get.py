# 32 MB read whole, as binary, in passive mode from pyftpdlib; the port is
# the first argument.
import ftplib
import sys

ftp = ftplib.FTP()
ftp.connect("127.0.0.1", int(sys.argv[1]))
ftp.login("u", "Secret-Walnut-42")
ftp.set_pasv(True)
chunks = []
ftp.retrbinary("RETR bench.bin", chunks.append)
ftp.quit()
print(len(b"".join(chunks)))
