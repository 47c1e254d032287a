// The locals object of every database port (odbc, oracle, mysql): one
// template, made once at start-up by a database component's init and kept
// as a root, from which each port's locals are cloned.
//
//   build_db_locals_template()  makes the template (again only the first time)
//   new_db_locals()             a fresh object: auto-commit true, access write, rows 10
//   copy_db_locals(locals)      a statement's own copy of its connection's locals
//   db_local(port, field)       a field of the port's locals (505 when they are no such object)
//   make_template_object(text)  a root cell holding the object the script text makes
#pragma once
#include <cstdint>

#include "runtime/value.h"

enum DbLocalsField : uint32_t { DB_AUTO_COMMIT = 1, DB_ACCESS, DB_ROWS, DB_SUB_PORT, DB_LOCALS_FIELDS };

Value* make_template_object(const char* source);
void build_db_locals_template();
Value new_db_locals();
Value copy_db_locals(const Value& locals);
Value* db_local(const Value& port, uint32_t field);
// The rows per batch: the locals' rows when an integer! of 1 or more, else 10.
uint32_t db_batch_rows(const Value& port);
