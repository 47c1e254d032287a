/*
 * Registers a device function and wait hook for each network scheme, tcp, udp and icmp sharing one
 * pair, then sets up the interface natives and DNS messages.
 */
#include "host/net/net_init.h"

#include "host/net/dns_device.h"
#include "host/net/dns_requests.h"
#include "host/net/net_devices.h"
#include "host/net/net_interfaces.h"
#include "host/ports/device.h"

void provide_network() {
    for (const char* scheme : {"tcp", "udp", "icmp"}) provide_device(scheme, net_device, net_wait_hook);
    provide_device("listen", listen_device, listen_wait_hook);
    provide_device("dns", dns_device, dns_wait_hook);
    provide_interface_natives();
    init_dns_requests();
}
