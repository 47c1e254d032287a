# A message of 8.5 MB fetched whole from dovecot by IMAP, its CRs removed;
# the IMAP port is the first argument.
import imaplib
import sys

m = imaplib.IMAP4("127.0.0.1", int(sys.argv[1]))
m.login("u", "s3cret-Pw")
m.select("INBOX")
typ, data = m.fetch("1", "(RFC822)")
text = data[0][1].replace(b"\r", b"")
m.logout()
print(len(text))
