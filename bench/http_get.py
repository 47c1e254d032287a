# 32 MB read whole, as binary, from Python's http.server; the port is the
# first argument.
import sys
import urllib.request

opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
data = opener.open("http://127.0.0.1:%s/bench.bin" % sys.argv[1]).read()
print(len(data))
