// The mysql device: its component init builds the database locals template
// and registers the `mysql` scheme.
#pragma once

void provide_mysql_device();
