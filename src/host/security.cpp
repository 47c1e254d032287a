// The security levels in force.
#include "host/security.h"

SecurityPolicy security_policy;

void init_security(const SecurityLevels& given) {
    security_policy = SecurityPolicy{};
    if (given.net) security_policy.net = given.net;
    if (given.library) security_policy.library = given.library;
    if (given.shell) security_policy.shell = given.shell;
    if (given.file) security_policy.file = given.file;
}

void allow_all_files() { security_policy.file = FILE_ALLOW_ALL; }
