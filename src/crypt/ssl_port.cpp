// The ssl and tls ports: a client connection over a tcp sub-port that passes
// bytes through until its `secure` mode is set, then runs the library's TLS
// engine over the sub-port through the "port" BIO. The server is always
// verified against the trust store (SSL_CERT_FILE or SSL_CERT_DIR name
// another one) and must carry the port's host name or address; only TLS 1.2
// and 1.3 are spoken. A `tls` port passes plain traffic only.
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <string>

#include "boot_index.h"
#include "crypt/crypt_init.h"
#include "crypt/ssl_port.h"
#include "host/net/net_devices.h"
#include "host/net/net_port.h"
#include "host/ports/device.h"
#include "host/ports/handles.h"
#include "host/ports/port.h"
#include "host/wait.h"
#include "platform/lazy_library.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/native_provider.h"
#include "runtime/symbols.h"

namespace {

// The record: the first value of the state's `misc` block, [record ciphers].
enum RecordField : uint32_t { RECORD_HANDLE = 0, RECORD_SLOT = 4, RECORD_FLAGS = 8, RECORD_METHOD = 12 };
constexpr uint32_t RECORD_SIZE = 16;
// Set while the connection is secure, and also on a closed port to ask that opening start the
// handshake.
constexpr uint32_t RECORD_SECURE = 1;
constexpr uint32_t RECORD_ANON_DH = 8;
constexpr uint32_t RECORD_EXCHANGING = 16;  // a handshake or shutdown is under way

constexpr const char* DEFAULT_CIPHERS = "ALL:!ADH:RC4+RSA:+SSLv2:@STRENGTH";
// Appended to whatever list is in use. A cipher removed with an exclamation mark cannot come back,
// so no script list can bring in ciphers without authentication or without encryption.
constexpr const char* CIPHER_FLOOR = ":!aNULL:!eNULL";
// Two calls end a shutdown (send, then await the peer's); a few more allow
// for records that arrive first, without waiting forever.
constexpr int SHUTDOWN_ROUNDS = 4;
constexpr uint32_t SUB_PORT_FLAGS = PF_READ | PF_WRITE | PF_BINARY | PF_DIRECT;

// The shape is checked on each access, so a `misc` field that holds something else raises an error
// and is not read out of range.
Value* misc_cell(const Value& port, uint32_t cell) {
    const Value misc = *state_field(port, STATE_MISC);
    if (misc.type != T_BLOCK || series_of(misc)->tail < 2) raise_invalid_spec(misc);
    return block_at(series_of(misc), cell);
}

// The pointer goes into the series' own bytes. Callers here use it at once and fetch it again for
// the next access.
uint8_t* record(const Value& port) {
    const Value r = *misc_cell(port, 0);
    if (r.type != T_BINARY || series_of(r)->tail < RECORD_SIZE) raise_invalid_spec(r);
    return bytes_at(series_of(r), 0);
}

uint32_t record_get(const Value& port, RecordField field) {
    uint32_t n;
    // Copying avoids relying on the alignment of a binary's bytes.
    std::memcpy(&n, record(port) + field, sizeof n);
    return n;
}

void record_set(const Value& port, RecordField field, uint32_t n) { std::memcpy(record(port) + field, &n, sizeof n); }

bool record_flag(const Value& port, uint32_t flag) { return (record_get(port, RECORD_FLAGS) & flag) != 0; }

void set_record_flag(const Value& port, uint32_t flag, bool on) {
    const uint32_t flags = record_get(port, RECORD_FLAGS);
    record_set(port, RECORD_FLAGS, on ? flags | flag : flags & ~flag);
}

// The port's SSL object; null while it is not secure.
SSL* ssl_of(const Value& port) {
    // The record keeps a handle number, never the pointer. The lookup takes the port and the
    // handle kind along with the number.
    Value id;
    set_integer(id, static_cast<int32_t>(record_get(port, RECORD_HANDLE)));
    return static_cast<SSL*>(host_handle(port, id, HANDLE_SSL));
}

// For commands that cannot work without a sub-port. Closing, waiting and the mode commands read
// the field directly, because they tolerate its absence.
Value sub_port_of(const Value& port) {
    const Value sub = *port_field(port, PORT_SUB_PORT);
    if (sub.type != T_PORT) raise_not_open(port);
    return sub;
}

Value text_of(const std::string& text) {
    Value v;
    set_series(v, T_STRING, series_id(make_bytes(text.data(), static_cast<uint32_t>(text.size()))));
    return v;
}

[[noreturn]] void raise_ssl_text(const std::string& text) { raise_error_arg(ERR_SSL_ERROR, text_of(text)); }

// The earliest error the library queued, as 612 with its text; 512 when it
// queued none (a sub-port that failed or timed out inside the BIO).
[[noreturn]] void raise_ssl_error(long verify_result = X509_V_OK) {
    // Only the first queued error is reported. The rest are dropped so that they cannot be
    // mistaken for the cause of a later failure.
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0 && verify_result == X509_V_OK) raise_error(ERR_TIMEOUT);
    std::string text;
    if (e) {
        const char* reason = ERR_reason_error_string(e);
        // Not every code has a reason string, and those that have none are shown in the library's
        // generic form.
        if (reason) {
            text = reason;
        } else {
            char buffer[256];
            ERR_error_string_n(e, buffer, sizeof buffer);
            text = buffer;
        }
    }
    // The certificate's own verdict is added to the general reason, as in "certificate verify
    // failed (certificate has expired)". Without a queued error it stands alone.
    if (verify_result != X509_V_OK) {
        const std::string why = X509_verify_cert_error_string(verify_result);
        text = text.empty() ? why : text + " (" + why + ")";
    }
    raise_ssl_text(text);
}

// Re-entry from a wait that runs inside the port's own handshake or shutdown.
void refuse_reentry(const Value& port) {
    if (record_flag(port, RECORD_EXCHANGING)) raise_ssl_text("handshake or shutdown under way");
}

// The one context of the process, made on first use.
SSL_CTX* ssl_get_ctx() {
    // Assigned only at the end, after every setting has succeeded. If a step raises, the pointer
    // is still null and the next call starts over.
    static SSL_CTX* ctx = nullptr;
    if (ctx) return ctx;
    // The library is loaded on demand, so this has to come before the first call into it.
    if (!lazy_library_open(ssl_library)) raise_ssl_text(std::string("cannot load ") + ssl_library.soname);
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (!made) raise_ssl_error();
    // A peer that closes without close_notify (as most web servers do) ends
    // the data like one that sends it; what arrived before is delivered.
    SSL_CTX_set_options(made, SSL_OP_ALL | SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Partial writes let SSL_write return after one record, which the loop in write_command relies
    // on. The second mode allows a repeated write to pass the data at another address.
    SSL_CTX_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (!SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION) || !SSL_CTX_set_default_verify_paths(made)) {
        // Nothing else owns the half-made context yet, so it is freed before the error is raised.
        SSL_CTX_free(made);
        raise_ssl_error();
    }
    // On a client this makes a failed certificate check end the handshake. No callback is given
    // that could overrule the result.
    SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
    ctx = made;
    return ctx;
}

std::string stored_ciphers(const Value& port) {
    const Value list = *misc_cell(port, 1);
    if (!is_string_type(list.type)) return DEFAULT_CIPHERS;
    const Series* s = series_of(list);
    // The text runs from the value's current position to its end, not from the head of the series.
    return std::string(reinterpret_cast<const char*>(bytes_at(s, index_of(list))), units_left(s, index_of(list)));
}

void apply_ciphers(SSL* ssl, const std::string& list) {
    const std::string given = list + CIPHER_FLOOR;
    // A zero byte would end the C string early and cut off the appended floor, so such a list is
    // refused. The library also refuses a list that selects no cipher. The list governs TLS 1.2;
    // the suites of TLS 1.3 are configured separately.
    if (list.find('\0') != std::string::npos || !SSL_set_cipher_list(ssl, given.c_str())) raise_ssl_error();
}

// The server must be the port's host: its name (sent too as the server name)
// or its address.
void expect_host(SSL* ssl, const Value& host) {
    // An address is matched against the certificate's address entries and no server name is sent,
    // since that extension carries host names only.
    if (host.type == T_TUPLE) {
        const std::string address = [&] {
            Series* formed = form_value(host);
            std::string text(reinterpret_cast<const char*>(bytes_at(formed, 0)), formed->tail);
            // The formed series is scratch space, released by hand once its text has been copied.
            free_series(formed);
            return text;
        }();
        if (!X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address.c_str())) raise_ssl_text("bad host address");
        return;
    }
    const Series* s = series_of(host);
    const std::string name(reinterpret_cast<const char*>(bytes_at(s, index_of(host))), units_left(s, index_of(host)));
    // Both library calls read a C string, so a name with a zero byte would be checked only up to
    // that byte. It is refused instead.
    if (name.find('\0') != std::string::npos || !SSL_set_tlsext_host_name(ssl, name.c_str()) ||
        !SSL_set1_host(ssl, name.c_str()))
        raise_ssl_error();
}

void release_ssl(void* ssl) { SSL_free(static_cast<SSL*>(ssl)); }

// Runs one exchange with the sub-port reading and writing blockingly, so
// the wait loop serves its socket until the exchange ends; the port's
// commands are refused meanwhile.
template <typename Step>
int exchange(const Value& port, const Value& sub, Step step) {
    // The flags are kept only for the sake of the no-wait bit, which is put back at the end.
    const uint32_t flags = port_flags(sub);
    set_port_flags(sub, flags & ~PF_NO_WAIT);
    set_record_flag(port, RECORD_EXCHANGING, true);
    // Whatever failure is pending after the step therefore comes from this exchange and not from
    // an earlier one.
    clear_bio_failure();
    const int r = step();
    set_record_flag(port, RECORD_EXCHANGING, false);
    // Only the no-wait bit is restored. Other flags may have changed during the exchange, for
    // instance when the sub-port closed, and those changes are kept.
    set_port_flags(sub, (port_flags(sub) & ~PF_NO_WAIT) | (flags & PF_NO_WAIT));
    return r;
}

// Drops the port's SSL object and its slot; the port is plain afterwards.
void drop_ssl(const Value& port, SSL* ssl) {
    // The slot must be read first, because closing the handle releases the SSL object together
    // with its BIO. An SSL object that has no BIO yet gives -1, and then no slot is freed here.
    const int32_t slot = port_bio_slot(SSL_get_rbio(ssl));
    close_host_handle(record_get(port, RECORD_HANDLE));
    record_set(port, RECORD_HANDLE, 0);
    if (slot >= 0) free_ssl_slot(static_cast<uint32_t>(slot));
    set_record_flag(port, RECORD_SECURE, false);
}

// The port's time-out and no-wait flag hold for the sub-port too.
void follow_port(const Value& port, const Value& sub) {
    // A time-out that is neither a number nor a time leaves the sub-port's own value in place.
    const Value timeout = *port_field(port, PORT_TIMEOUT);
    if (timeout.type == T_INTEGER || timeout.type == T_DECIMAL || timeout.type == T_TIME)
        *port_field(sub, PORT_TIMEOUT) = timeout;
    set_port_flags(sub, (port_flags(sub) & ~PF_NO_WAIT) | (port_flags(port) & PF_NO_WAIT));
}

void ssl_start(const Value& port) {
    // The record's method is set at creation. A `tls` port carries the other symbol and stops
    // here, before the library is loaded.
    if (record_get(port, RECORD_METHOD) != canonical_symbol(boot_word_symbols[BW_SSL23]))
        raise_error_arg(ERR_FEATURE_NA, *port_field(port, PORT_SCHEME));
    SSL_CTX* ctx = ssl_get_ctx();
    const Value sub = sub_port_of(port);
    follow_port(port, sub);
    // Old entries in the error queue would otherwise be reported as the cause if this handshake
    // fails.
    ERR_clear_error();
    SSL* ssl = SSL_new(ctx);
    if (!ssl) raise_ssl_error();
    // Once registered, the object belongs to the handle, and every failure below lets go of it
    // through drop_ssl.
    record_set(port, RECORD_HANDLE, open_host_handle(port, HANDLE_SSL, ssl, release_ssl));
    const uint32_t slot = take_ssl_slot(sub);
    record_set(port, RECORD_SLOT, slot);
    BIO* bio = new_port_bio(slot);
    if (!bio) {
        // The SSL object was never given a BIO, so drop_ssl cannot find the slot and it has to be
        // freed here.
        free_ssl_slot(slot);
        drop_ssl(port, ssl);
        raise_ssl_error();
    }
    // One BIO serves both directions. The SSL object takes over the single reference, so the BIO
    // is not freed separately.
    SSL_set_bio(ssl, bio, bio);
    try {
        apply_ciphers(ssl, stored_ciphers(port));
        expect_host(ssl, *port_field(port, PORT_HOST));
    } catch (...) {
        drop_ssl(port, ssl);
        throw;
    }
    int r;
    try {
        // Runs the whole handshake in one blocking call, even on a port with the no-wait flag,
        // since exchange suspends that flag on the sub-port.
        r = exchange(port, sub, [&] { return SSL_connect(ssl); });
    } catch (...) {
        drop_ssl(port, ssl);
        throw;
    }
    long verified = SSL_get_verify_result(ssl);
    X509* peer = SSL_get0_peer_certificate(ssl);
    // The verify result is also X509_V_OK when the peer sent no certificate, so the certificate's
    // presence is tested on its own.
    if (r == 1 && (verified != X509_V_OK || !peer)) {
        r = 0;
        // Gives the missing certificate a code of its own. With X509_V_OK and an empty queue,
        // raise_ssl_error would report a time-out.
        if (verified == X509_V_OK) verified = X509_V_ERR_UNSPECIFIED;
    }
    if (r != 1) {
        // The port goes back to plain before anything is raised, so a caller that catches the
        // error does not find a half-made secure port.
        drop_ssl(port, ssl);
        // A failure of the sub-port is the real cause and goes first. The library's own complaint
        // only follows from it and is discarded.
        if (bio_failure_pending()) {
            ERR_clear_error();
            rethrow_bio_failure();
        }
        raise_ssl_error(verified);
    }
    // Set last, when the handshake and the checks have both passed.
    set_record_flag(port, RECORD_SECURE, true);
}

// With `shutdown` the close notifications are exchanged first.
void ssl_close(const Value& port, bool shutdown) {
    SSL* ssl = ssl_of(port);
    // Nothing was started, as on a port whose flag was set before opening, so clearing the flag is
    // enough.
    if (!ssl) {
        set_record_flag(port, RECORD_SECURE, false);
        return;
    }
    if (shutdown) {
        const Value sub = *port_field(port, PORT_SUB_PORT);
        try {
            if (sub.type == T_PORT) {
                follow_port(port, sub);
                exchange(port, sub, [&] {
                    int r = 0;
                    // SSL_shutdown returns 0 when its own notice is out but the peer's has not
                    // arrived, 1 when both are done and a negative number on failure. A usual run
                    // is 0 and then 1, two rounds. A sub-port failure ends the loop early.
                    for (int round = 0; r == 0 && round < SHUTDOWN_ROUNDS && !bio_failure_pending(); round++)
                        r = SSL_shutdown(ssl);
                    return r;
                });
            }
        } catch (...) {
            drop_ssl(port, ssl);
            throw;
        }
        // An incomplete shutdown is not reported as a TLS error. Only a sub-port failure reaches
        // the caller, and not before the SSL object and its slot are gone.
        ERR_clear_error();
        drop_ssl(port, ssl);
        rethrow_bio_failure();
        return;
    }
    drop_ssl(port, ssl);
}

// ---- commands ------------------------------------------------------------------

Value* init_command(const Value& port, const Value& spec, bool tls) {
    init_net_port(port, spec);
    {
        // The new series are reachable only from local cells until `misc` is stored in the port's
        // state, and the hold spans that time.
        GcHold hold;
        Value cells[2];
        Series* r = make_series(RECORD_SIZE + 1, 1);
        // Zeroes mean no handle and no flags set. The extra byte lies beyond the tail as the
        // terminator.
        std::memset(bytes_at(r, 0), 0, RECORD_SIZE + 1);
        r->tail = RECORD_SIZE;
        set_series(cells[0], T_BINARY, series_id(r));
        set_series(cells[1], T_STRING, series_id(make_cstr(DEFAULT_CIPHERS)));
        Value misc;
        set_series(misc, T_BLOCK, series_id(make_block(cells, 2)));
        *state_field(port, STATE_MISC) = misc;
    }
    record_set(port, RECORD_METHOD, canonical_symbol(boot_word_symbols[tls ? BW_TLS1 : BW_SSL23]));
    const Value host = *port_field(port, PORT_HOST);
    // The host is needed both to connect and to check the certificate, so a port without one is
    // refused at creation.
    if (host.type == T_NONE || (is_string_type(host.type) && units_left(series_of(host), index_of(host)) == 0))
        raise_error_arg(ERR_FEATURE_NA, *port_field(port, PORT_SCHEME));
    // A port made from another port ends here and gets no sub-port of its own.
    if (spec.type == T_PORT) return unset_value;

    // The sub-port gets the fields that place the connection, not the scheme.
    const uint32_t depth = protect_depth();
    Series* fields = make_block(nullptr, 8);
    Value block;
    set_series(block, T_BLOCK, series_id(fields));
    // Appending, interning and making the port may allocate, so the block is protected until the
    // sub-port has been stored.
    save_value(block);
    auto add = [&](const char* name, const Value& value) {
        Value word;
        set_unbound_word(word, T_SET_WORD, intern_symbol(name));
        append_value(fields, word);
        append_value(fields, value);
    };
    Value scheme;
    set_unbound_word(scheme, T_LIT_WORD, intern_symbol("tcp"));
    add("scheme", scheme);
    add("host", host);
    add("port-id", *port_field(port, PORT_PORT_ID));
    add("timeout", *port_field(port, PORT_TIMEOUT));
    const Value made = *make_port(block, intern_symbol("tcp"));
    // make_port can hand back an error as its value, which has to be thrown before the value is
    // used as a port.
    if (made.type == T_ERROR) throw_error(made);
    set_port_flags(made, SUB_PORT_FLAGS);
    *port_field(port, PORT_SUB_PORT) = made;
    restore_protect_depth(depth);
    return unset_value;
}

Value* open_command(const Value& port) {
    const Value sub = sub_port_of(port);
    follow_port(port, sub);
    // Network text ends its lines with CR LF unless /with gave an end of its own.
    if (!has_flag(port, PF_WITH) || !is_string_type(state_field(port, STATE_WITH)->type))
        *state_field(port, STATE_WITH) = text_value("\r\n", 2);
    // The tcp connection comes first, because the handshake runs over it.
    run_port_command(sub, CMD_OPEN);
    // The mode may have been set while the port was closed. In that case only the flag was
    // recorded, and the handshake starts now.
    if (record_flag(port, RECORD_SECURE)) {
        try {
            ssl_start(port);
        } catch (...) {
            set_record_flag(port, RECORD_SECURE, false);
            // The answer is ignored, so an error value from the close does not replace the
            // handshake's error, which is rethrown.
            try_port_command(sub, CMD_CLOSE);
            throw;
        }
    }
    set_port_flags(port, port_flags(port) | PF_DIRECT);
    return unset_value;
}

Value* count_answer(int32_t n) {
    // The answer lives in one shared cell and lasts only until the next count is stored there.
    set_integer(*integer_result, n);
    return integer_result;
}

// A failed secure read or write: -4 when the library waits for the socket, 0
// at the peer's close; a failure the library gives a reason for raises the
// read or write error with it, else -1.
int32_t ssl_outcome(const Value& port, SSL* ssl, int r, int code) {
    // SSL_get_error also looks at the error queue, so it must run before the queue is emptied
    // below.
    switch (SSL_get_error(ssl, r)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return IO_WOULD_BLOCK;
    case SSL_ERROR_ZERO_RETURN: return 0;
    default: {
        const unsigned long e = ERR_get_error();
        ERR_clear_error();
        const char* reason = e ? ERR_reason_error_string(e) : nullptr;
        if (reason) raise_io_failure(code, port, reason);
        return IO_FAILED;
    }
    }
}

Value* read_command(const Value& port, const Value& target) {
    const Value sub = sub_port_of(port);
    follow_port(port, sub);
    SSL* ssl = ssl_of(port);
    if (!ssl) {
        // While the port is plain the sub-port does the transfer, and it takes the requested count
        // from its own state.
        set_state_integer(sub, STATE_NUM, state_integer(port, STATE_NUM));
        return answer_value(*run_port_command(sub, CMD_READ, &target));
    }
    if (!is_series_type(target.type) || is_block_type(target.type)) raise_invalid_arg(target);
    const uint32_t depth = protect_depth();
    // SSL_read may run the sub-port's commands, and the collector with them, while the library
    // writes into this series. The target has to stay protected until it returns.
    save_value(target);
    Series* s = series_of(target);
    const int32_t num = state_integer(port, STATE_NUM);
    // One unit is kept for the terminator: with rest 100 and tail 60 there is room for 39. A full
    // series gives 0 instead of wrapping.
    const uint32_t room = s->rest > s->tail + 1 ? s->rest - s->tail - 1 : 0;
    // A requested count of zero or less means as much as fits, and a larger request is cut to the
    // room.
    const uint32_t count = num > 0 && static_cast<uint32_t>(num) < room ? static_cast<uint32_t>(num) : room;
    if (count == 0) return count_answer(0);
    clear_bio_failure();
    const int r = SSL_read(ssl, bytes_at(s, s->tail), static_cast<int>(count));
    restore_protect_depth(depth);
    // An error from the sub-port goes before the library's view of the same failure, so this
    // precedes ssl_outcome.
    rethrow_bio_failure();
    if (r > 0) {
        // The tail moves only after success, so bytes from a failed read never become part of the
        // series.
        s->tail += static_cast<uint32_t>(r);
        term_series(s);
        return count_answer(r);
    }
    return count_answer(ssl_outcome(port, ssl, r, ERR_READ_ERROR));
}

Value* write_command(const Value& port, const Value& data) {
    const Value sub = sub_port_of(port);
    follow_port(port, sub);
    SSL* ssl = ssl_of(port);
    if (!ssl) {
        set_state_integer(sub, STATE_NUM, state_integer(port, STATE_NUM));
        return answer_value(*run_port_command(sub, CMD_WRITE, &data));
    }
    if (!is_series_type(data.type) || is_block_type(data.type)) raise_invalid_arg(data);
    const Series* s = series_of(data);
    const int32_t num = state_integer(port, STATE_NUM);
    const uint32_t left = units_left(s, index_of(data));
    // Unlike in reading, 0 means write nothing, and only a negative count means everything left.
    // With 10 units left, 4 writes 4 and -1 writes 10.
    const uint32_t count = num >= 0 && static_cast<uint32_t>(num) < left ? static_cast<uint32_t>(num) : left;
    if (count == 0) return count_answer(0);
    // A record at a time goes out; the buffer layer counts on a whole write.
    const uint32_t depth = protect_depth();
    save_value(data);
    uint32_t done = 0;
    int r = 1;
    // Each round sends at most one record: 40000 bytes go out as 16384, 16384 and 7232. The
    // address is worked out anew every time, since waiting in the BIO may run other code.
    while (done < count && r > 0) {
        clear_bio_failure();
        r = SSL_write(ssl, bytes_at(s, index_of(data) + done), static_cast<int>(count - done));
        rethrow_bio_failure();
        if (r > 0) done += static_cast<uint32_t>(r);
    }
    restore_protect_depth(depth);
    // Once some bytes are out their count is the answer, even if a later round failed. The outcome
    // is examined only when nothing was sent.
    return count_answer(done ? static_cast<int32_t>(done) : ssl_outcome(port, ssl, r, ERR_WRITE_ERROR));
}

Value* close_command(const Value& port) {
    // Closing drops the SSL object without the closing exchange, so it does not wait for the peer.
    // Turning the `secure` mode off is what runs the exchange.
    ssl_close(port, false);
    const Value sub = *port_field(port, PORT_SUB_PORT);
    if (sub.type == T_PORT) run_port_command(sub, CMD_CLOSE);
    return unset_value;
}

Value* query_command(const Value& port) {
    // A secure port answers true without asking the sub-port.
    if (ssl_of(port)) return true_value;
    return answer_value(*run_port_command(sub_port_of(port), CMD_QUERY));
}

bool is_mode(const Value& word, uint32_t boot_word) {
    return is_word_type(word.type) && canonical_symbol(word_symbol(word)) == canonical_symbol(boot_word_symbols[boot_word]);
}

// The names of the ciphers the SSL object offers, in its order.
Value offered_ciphers(SSL* ssl) {
    std::string names;
    // The list belongs to the SSL object and is not freed here. A null list gives an empty text.
    const STACK_OF(SSL_CIPHER)* list = SSL_get_ciphers(ssl);
    for (int i = 0; list && i < sk_SSL_CIPHER_num(list); i++) {
        if (!names.empty()) names += ':';
        names += SSL_CIPHER_get_name(sk_SSL_CIPHER_value(list, i));
    }
    return text_of(names);
}

Series* pair_series(const Value& pairs) {
    if (!is_block_type(pairs.type)) raise_invalid_arg(pairs);
    return series_of(pairs);
}

Value* get_modes_command(const Value& port, const Value& pairs) {
    Series* s = pair_series(pairs);
    // Names and values alternate, and a last name without a value is passed over.
    for (uint32_t i = 0; i + 1 < s->tail; i += 2) {
        const Value name = *block_at(s, i);
        // An unset value marks a question. Pairs that already hold a value are left alone.
        if (block_at(s, i + 1)->type != T_UNSET) continue;
        Value answer;
        if (is_mode(name, BW_SECURE)) {
            set_logic(answer, record_flag(port, RECORD_SECURE));
        } else if (is_mode(name, BW_CIPHERS)) {
            SSL* ssl = ssl_of(port);
            // A secure port reports what its SSL object really offers, with the list expanded. A
            // plain one reports the stored list as it was written.
            answer = ssl ? offered_ciphers(ssl) : text_of(stored_ciphers(port));
        } else if (is_mode(name, BW_ANON_DH)) {
            set_logic(answer, record_flag(port, RECORD_ANON_DH));
        } else {
            continue;
        }
        put_cell(series_of(pairs), i + 1, answer);
    }
    const Value sub = *port_field(port, PORT_SUB_PORT);
    // The same block goes on to the sub-port, with the questions answered here already filled in.
    if (sub.type == T_PORT) run_device_command(sub, CMD_GET_MODES, &pairs);
    return answer_value(pairs);
}

bool logic_value(const Value& v) {
    if (v.type != T_LOGIC) raise_invalid_arg(v);
    return as_logic(v);
}

Value* set_modes_command(const Value& port, const Value& pairs) {
    Series* s = pair_series(pairs);
    bool left = false;
    for (uint32_t i = 0; i + 1 < s->tail; i += 2) {
        const Value name = *block_at(s, i);
        const Value value = *block_at(s, i + 1);
        // An unset name marks a pair that has already been dealt with.
        if (name.type == T_UNSET) continue;
        if (value.type == T_UNSET) {
            left = true;
            continue;
        }
        const bool open = has_flag(port, PF_OPEN);
        if (is_mode(name, BW_SECURE)) {
            const bool on = logic_value(value);
            refuse_reentry(port);
            if (on) {
                // On a closed port only the flag below is set, and open_command acts on it later.
                // A port that already has an SSL object does not shake hands twice.
                if (!ssl_of(port) && open) ssl_start(port);
            } else {
                // The closing exchange runs first, and afterwards the tcp connection stays open
                // for plain traffic.
                if (open) ssl_close(port, true);
            }
            // Reached only when the change succeeded, since a failed handshake or shutdown leaves
            // by an exception.
            set_record_flag(port, RECORD_SECURE, on);
        } else if (is_mode(name, BW_CIPHERS)) {
            if (value.type != T_STRING) raise_invalid_arg(value);
            const Series* given = series_of(value);
            const std::string list(reinterpret_cast<const char*>(bytes_at(given, index_of(value))),
                                   units_left(given, index_of(value)));
            // Applied before it is stored, so a list the library refuses raises here and the
            // stored one stays. On a plain port the list is first tried at the next handshake.
            if (SSL* ssl = ssl_of(port)) apply_ciphers(ssl, list);
            *misc_cell(port, 1) = text_of(list);
        } else if (is_mode(name, BW_ANON_DH)) {
            set_record_flag(port, RECORD_ANON_DH, logic_value(value));
        } else {
            left = true;
            continue;
        }
        // The name is blanked to mark the pair as handled, because the whole block is passed to
        // the sub-port if any other pair is left.
        set_unset(*block_at(series_of(pairs), i));
    }
    const Value sub = *port_field(port, PORT_SUB_PORT);
    if (left && sub.type == T_PORT) run_device_command(sub, CMD_SET_MODES, &pairs);
    return unset_value;
}

Value* ssl_port_handler(Value* frame, int command, bool tls) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return init_command(port, frame[1], tls);
    // Commands that use the SSL object or the sub-port's stream are refused during an exchange.
    // Queries and mode reading stay available, and setting modes makes the check itself, for
    // `secure` alone.
    case CMD_OPEN: refuse_reentry(port); return open_command(port);
    case CMD_READ: refuse_reentry(port); return read_command(port, frame[1]);
    case CMD_WRITE: refuse_reentry(port); return write_command(port, frame[1]);
    case CMD_CLOSE: refuse_reentry(port); return close_command(port);
    case CMD_QUERY: return query_command(port);
    case CMD_AWAKE: return none_value;
    case CMD_GET_MODES: return get_modes_command(port, frame[1]);
    case CMD_SET_MODES: return set_modes_command(port, frame[1]);
    default: raise_cannot_use(T_PORT, command);
    }
}

Value* ssl_ssl_handler(Value* frame, int command) { return ssl_port_handler(frame, command, false); }
Value* ssl_tls_handler(Value* frame, int command) { return ssl_port_handler(frame, command, true); }

// Ready at once when the next read is served from what is here already: the
// port's own read-ahead, or bytes the library decrypted and holds.
int ssl_awake(WaitRequest* request, const Value& port) {
    const Value sub = *port_field(port, PORT_SUB_PORT);
    const uint32_t bits = port_async_bits(port) | (sub.type == T_PORT ? port_async_bits(sub) : 0);
    // Without an open or connecting sub-port there is no socket to wait on, so the request is
    // filled as an empty one.
    if (sub.type != T_PORT || (bits & ASYNC_IGNORE) || !(port_flags(sub) & (PF_OPEN | PF_CONNECTING))) {
        request->kind = WAIT_NONE;
        return WAIT_REQUEST_FILLED;
    }
    uint32_t interest = bits & (ASYNC_READ | ASYNC_WRITE | ASYNC_ACCEPT | ASYNC_CONNECT);
    // A port with no recorded interest is waited on for reading.
    if (interest == 0) interest = ASYNC_READ;
    if (interest & ASYNC_READ) {
        if (net_buffer_ready(port)) return WAIT_READY_NOW;
        // The library may have taken more from the socket than the last read used. The socket
        // would then stay quiet, and waiting on it could sleep while data is at hand.
        if (SSL* ssl = ssl_of(port); ssl && SSL_has_pending(ssl)) return WAIT_READY_NOW;
    }
    // The wait is on the sub-port's socket, because the secure port has none of its own.
    make_socket_wait_record(request, nullptr, net_port_socket(sub), interest);
    return WAIT_REQUEST_FILLED;
}

bool ssl_component_init() {
    // The slot table must exist before a port can start a handshake, so it is made before the
    // devices are registered.
    init_ssl_slot_table();
    register_device(intern_symbol("ssl"), ssl_ssl_handler, ssl_awake);
    register_device(intern_symbol("tls"), ssl_tls_handler, ssl_awake);
    return true;
}

}  // namespace

void provide_ssl_device() { provide_component_init("ssl", ssl_component_init); }
