// The oracle device: its component init builds the database locals template
// and registers the `oracle` scheme.
#pragma once

void provide_oracle_device();
