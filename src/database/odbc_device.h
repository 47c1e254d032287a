// The odbc device: its component init registers the `odbc` scheme.
#pragma once

void provide_odbc_device();
