/* The libfcgi responder that bench/fastcgi_bench.py measures vanto against:
   it answers every request as bench/fastcgi/app.vt does. */
#include <fcgi_stdio.h>
#include <stdlib.h>

int main(void) {
    while (FCGI_Accept() >= 0) {
        const char *query = getenv("QUERY_STRING");
        const char *method = getenv("REQUEST_METHOD");
        printf("Content-Type: text/plain\r\n\r\nquery: %s\r\nmethod: %s\r\nhello from FastCGI\r\n",
               query ? query : "", method ? method : "");
    }
    return 0;
}
