/*
 * Loads the client library on first use and keeps its calls in one table of function pointers.
 * Each name is paired with the offset of its pointer, and oracle_client fills a local copy of the
 * table from these pairs. Only a complete copy is published, so a failed attempt leaves no trace
 * and the next call tries again.
 */
#include "database/oracle_client.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "database/db_port.h"
#include "platform/dynlib.h"

namespace {

struct EntryName {
    const char* name;
    size_t offset;
};
const EntryName entry_names[] = {
    {"olog", offsetof(OciEntryPoints, olog)},     {"ologof", offsetof(OciEntryPoints, ologof)},
    {"oopen", offsetof(OciEntryPoints, oopen)},   {"oparse", offsetof(OciEntryPoints, oparse)},
    {"orol", offsetof(OciEntryPoints, orol)},     {"oclose", offsetof(OciEntryPoints, oclose)},
    {"ocof", offsetof(OciEntryPoints, ocof)},     {"ocom", offsetof(OciEntryPoints, ocom)},
    {"ocon", offsetof(OciEntryPoints, ocon)},     {"odescr", offsetof(OciEntryPoints, odescr)},
    {"oerhms", offsetof(OciEntryPoints, oerhms)}, {"oexec", offsetof(OciEntryPoints, oexec)},
    {"ofetch", offsetof(OciEntryPoints, ofetch)}, {"odefin", offsetof(OciEntryPoints, odefin)},
    {"obndrv", offsetof(OciEntryPoints, obndrv)},
};
// Stops the build when a pointer is added to OciEntryPoints without a name here, which would leave
// it unset.
static_assert(sizeof entry_names / sizeof entry_names[0] * sizeof(void*) == sizeof(OciEntryPoints));

OciEntryPoints entries;
void* library;

}  // namespace

const OciEntryPoints& oracle_client() {
    if (library) return entries;
    const char* file = std::getenv("VANTO_ORACLE_CLIENT");
    void* loaded = dynlib_open(file && *file ? file : "libclntsh.so");
    if (!loaded) db_raise("Oracle", "Unable to locate client library.");
    OciEntryPoints found;
    for (const EntryName& e : entry_names) {
        void* symbol = dynlib_symbol(loaded, e.name);
        if (!symbol) {
            dynlib_close(loaded);
            db_raise("Oracle", ("Client library lacks the call " + std::string(e.name)).c_str());
        }
        std::memcpy(reinterpret_cast<char*>(&found) + e.offset, &symbol, sizeof symbol);
    }
    entries = found;
    // A non-null library is the sign that entries is complete, so it is set after the copy.
    library = loaded;
    return entries;
}
