// unixODBC: the driver manager.
#include "platform/lazy_library.h"

#include <sql.h>
#include <sqlext.h>

// Forwards the ODBC calls to the driver manager through odbc_library. The first call of each
// function looks up its own symbol, while the library is opened once for them all.
// SQLBindParameter takes the most arguments, ten, so its forwarder expands LAZY_PARAMS_10, which
// builds on the nine shorter lists. Return codes pass through unchanged, leaving errors to the
// caller.
LAZY_FUNCTION(odbc_library, SQLAllocHandle, 3)
LAZY_FUNCTION(odbc_library, SQLBindCol, 6)
LAZY_FUNCTION(odbc_library, SQLBindParameter, 10)
LAZY_FUNCTION(odbc_library, SQLColumns, 9)
LAZY_FUNCTION(odbc_library, SQLConnect, 7)
LAZY_FUNCTION(odbc_library, SQLDescribeCol, 9)
LAZY_FUNCTION(odbc_library, SQLDisconnect, 1)
LAZY_FUNCTION(odbc_library, SQLDriverConnect, 8)
LAZY_FUNCTION(odbc_library, SQLEndTran, 3)
LAZY_FUNCTION(odbc_library, SQLExecDirect, 3)
LAZY_FUNCTION(odbc_library, SQLExecute, 1)
LAZY_FUNCTION(odbc_library, SQLFetchScroll, 3)
LAZY_FUNCTION(odbc_library, SQLFreeHandle, 2)
LAZY_FUNCTION(odbc_library, SQLFreeStmt, 2)
LAZY_FUNCTION(odbc_library, SQLGetConnectAttr, 5)
LAZY_FUNCTION(odbc_library, SQLGetData, 6)
LAZY_FUNCTION(odbc_library, SQLGetDiagRec, 8)
LAZY_FUNCTION(odbc_library, SQLGetStmtAttr, 5)
LAZY_FUNCTION(odbc_library, SQLNumParams, 2)
LAZY_FUNCTION(odbc_library, SQLNumResultCols, 2)
LAZY_FUNCTION(odbc_library, SQLPrepare, 3)
LAZY_FUNCTION(odbc_library, SQLSetConnectAttr, 4)
LAZY_FUNCTION(odbc_library, SQLSetEnvAttr, 4)
LAZY_FUNCTION(odbc_library, SQLSetStmtAttr, 4)
LAZY_FUNCTION(odbc_library, SQLTables, 9)
