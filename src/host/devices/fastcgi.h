// The FastCGI ports: `fastcgi-listen` takes web-server connections, each
// one a `fastcgi` request port (the responder role, one request per
// connection) over a tcp sub-port. The component's init registers both.
#pragma once

void provide_fastcgi_component();
