#include "host/security_check.h"

// Until the policy's levels are consulted, every access passes, as the
// start-up script's file access does.
void check_security(SecurityKind, SecurityCategory, const Value&) {}
