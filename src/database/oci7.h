// The Oracle client's version 7 call interface, as this program calls it:
// the logon and cursor data areas and the 15 calls, declared here from their
// documented arguments. Every call answers 0 on success; a failure leaves
// its code in the area's `rc`, and a cursor's SQL function code in `ft`.
#pragma once
#include <cstdint>

struct OciArea {
    int16_t v2_rc;
    uint16_t ft;   // SQL function code of the parsed statement (4: a query)
    uint32_t rpc;  // rows processed
    uint16_t peo;
    uint8_t fc;
    uint8_t rcs1;
    uint16_t rc;  // the return code of the last call
    uint8_t rest[50];
};
static_assert(sizeof(OciArea) == 64);
using OciLogonArea = OciArea;
using OciCursorArea = OciArea;

// Room for the client's host data area (the version 7 interface asks 256
// bytes of a 32-bit client, 512 of a 64-bit one).
constexpr uint32_t OCI_HOST_AREA = 512;

constexpr uint16_t OCI_QUERY = 4;           // ft of a SELECT
constexpr uint16_t OCI_NO_MORE_COLUMNS = 1007;
constexpr uint16_t OCI_NO_DATA_FOUND = 1403;

// External types of binds and defines.
enum OciExternalType : int {
    OCI_VARCHAR2 = 1, OCI_NUMBER = 2, OCI_INTEGER = 3, OCI_FLOAT = 4, OCI_STRING = 5, OCI_PACKED = 7, OCI_LONG = 8,
    OCI_VARCHAR = 9, OCI_NULL = 10, OCI_DATE = 12, OCI_UNSIGNED = 68, OCI_RAW = 23, OCI_LONG_RAW = 24, OCI_CHAR = 96,
    OCI_MLSLABEL = 106, OCI_CLOB = 112, OCI_BLOB = 113, OCI_VARRAW = 95, OCI_LONG_VARCHAR = 94, OCI_TIME = 185,
};

extern "C" {
using oci_olog_fn = int (*)(OciLogonArea* lda, uint8_t* hda, const char* uid, int uidl, const char* pswd, int pswdl,
                            const char* conn, int connl, uint32_t mode);
using oci_lda_fn = int (*)(OciLogonArea* lda);  // ologof, ocon, ocof, ocom, orol
using oci_oopen_fn = int (*)(OciCursorArea* cursor, OciLogonArea* lda, const char* dbn, int dbnl, int arsize,
                             const char* uid, int uidl);
using oci_oparse_fn = int (*)(OciCursorArea* cursor, const char* sql, int32_t sqll, int defflg, uint32_t lngflg);
using oci_cda_fn = int (*)(OciCursorArea* cursor);  // oclose, oexec, ofetch
using oci_odescr_fn = int (*)(OciCursorArea* cursor, int pos, int32_t* dbsize, int16_t* dbtype, char* cbuf,
                              int32_t* cbufl, int32_t* dsize, int16_t* prec, int16_t* scale, int16_t* nullok);
using oci_oerhms_fn = int (*)(OciLogonArea* lda, int16_t rcode, char* buf, int bufsiz);
using oci_odefin_fn = int (*)(OciCursorArea* cursor, int pos, uint8_t* buf, int bufl, int ftype, int scale,
                              int16_t* indp, const char* fmt, int fmtl, int fmtt, uint16_t* rlen, uint16_t* rcode);
using oci_obndrv_fn = int (*)(OciCursorArea* cursor, const char* sqlvar, int sqlvl, uint8_t* progv, int progvl,
                              int ftype, int scale, int16_t* indp, const char* fmt, int fmtl, int fmtt);
}

// The 15 entry points, resolved by name from the client library.
struct OciEntryPoints {
    oci_olog_fn olog;
    oci_lda_fn ologof;
    oci_oopen_fn oopen;
    oci_oparse_fn oparse;
    oci_lda_fn orol;
    oci_cda_fn oclose;
    oci_lda_fn ocof;
    oci_lda_fn ocom;
    oci_lda_fn ocon;
    oci_odescr_fn odescr;
    oci_oerhms_fn oerhms;
    oci_cda_fn oexec;
    oci_cda_fn ofetch;
    oci_odefin_fn odefin;
    oci_obndrv_fn obndrv;
};
