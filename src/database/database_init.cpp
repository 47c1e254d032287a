/*
 * Calls the provide functions of the ODBC, Oracle and MySQL devices in turn.
 */
#include "database/database_init.h"

#include "database/mysql_device.h"
#include "database/odbc_device.h"
#include "database/oracle_device.h"

void init_database() {
    provide_odbc_device();
    provide_oracle_device();
    provide_mysql_device();
}
