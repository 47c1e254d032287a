// The network layer's part of the host start-up.
#pragma once

// The tcp, udp, icmp, listen and dns devices, `connected?`, the lookup
// messages; before the boot.
void provide_network();
