#!/bin/sh
# mariadb_fixture.sh start|stop STATE
#
# The MariaDB server of the mysql port's tests. `start` makes a data
# directory in a fresh temporary directory, starts mariadbd there on a free
# loopback port, waits until it answers, and makes the database `vt` and the
# accounts at 127.0.0.1 (all with every right on vt):
#   plain  no password
#   old    the old password hash of "secret", by the old-password plugin
#   lat    the old hash of "s\351cret" (Latin-1), given as a hash
#   cur    a current hash of "secret", which the old protocol cannot log in to
#   gbk    no password; init_connect sets its session's client character set to gbk
#   nobs   no password; init_connect adds NO_BACKSLASH_ESCAPES to its sql_mode
# Every statement the server gets is written to its general query log,
# general.log in the temporary directory, so tests can see what was sent.
# The file STATE then holds two lines: the port and the temporary directory.
# `stop` ends that server by the pid it wrote and removes the directory.
set -u
state=${2:?usage: mariadb_fixture.sh start|stop STATE}

stop_server() {
    dir=$1
    [ -f "$dir/pid" ] || return 0
    pid=$(cat "$dir/pid")
    kill -TERM "$pid" 2>/dev/null
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    kill -KILL "$pid" 2>/dev/null
}

case $1 in
start)
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vanto_mariadb.XXXXXX") || exit 1
    mariadb-install-db --no-defaults --datadir="$dir/data" --user=root --auth-root-authentication-method=normal \
        --skip-test-db >"$dir/install.log" 2>&1 || { cat "$dir/install.log"; rm -rf "$dir"; exit 1; }
    for attempt in 1 2 3; do
        port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/s" --port="$port" --bind-address=127.0.0.1 \
            --user=root --pid-file="$dir/pid" --skip-name-resolve --skip-secure-auth \
            --general-log=1 --general-log-file="$dir/general.log" \
            --character-set-server=latin1 --collation-server=latin1_swedish_ci >"$dir/server.log" 2>&1 &
        server=$!
        i=0
        while [ $i -lt 300 ] && kill -0 $server 2>/dev/null; do
            mariadb-admin --no-defaults -S "$dir/s" -uroot ping >/dev/null 2>&1 && break
            sleep 0.1
            i=$((i + 1))
        done
        if mariadb-admin --no-defaults -S "$dir/s" -uroot ping >/dev/null 2>&1; then break; fi
        # The port may have been taken meanwhile: the server is gone, or goes now.
        [ -f "$dir/pid" ] || echo $server >"$dir/pid"
        stop_server "$dir"
        rm -f "$dir/pid"
        port=
    done
    if [ -z "$port" ]; then cat "$dir/server.log"; rm -rf "$dir"; exit 1; fi
    mariadb --no-defaults -S "$dir/s" -uroot <<'EOF' || { stop_server "$dir"; rm -rf "$dir"; exit 1; }
CREATE DATABASE vt;
CREATE USER 'plain'@'127.0.0.1';
CREATE USER 'old'@'127.0.0.1' IDENTIFIED VIA mysql_old_password USING PASSWORD('secret');
CREATE USER 'lat'@'127.0.0.1' IDENTIFIED BY PASSWORD '41368b5027ce7920';
CREATE USER 'cur'@'127.0.0.1' IDENTIFIED BY 'secret';
CREATE USER 'gbk'@'127.0.0.1';
CREATE USER 'nobs'@'127.0.0.1';
GRANT ALL ON vt.* TO 'plain'@'127.0.0.1', 'old'@'127.0.0.1', 'lat'@'127.0.0.1', 'cur'@'127.0.0.1',
    'gbk'@'127.0.0.1', 'nobs'@'127.0.0.1';
SET GLOBAL init_connect = "SET character_set_client = IF(current_user() LIKE 'gbk@%', 'gbk', @@character_set_client); SET sql_mode = IF(current_user() LIKE 'nobs@%', CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES'), @@sql_mode)";
GRANT PROCESS ON *.* TO 'plain'@'127.0.0.1';
EOF
    printf '%s\n%s\n' "$port" "$dir" >"$state"
    ;;
stop)
    [ -f "$state" ] || exit 0
    dir=$(sed -n 2p "$state")
    case $dir in "${TMPDIR:-/tmp}"/vanto_mariadb.*) ;; *) exit 1 ;; esac
    stop_server "$dir"
    rm -rf "$dir" "$state"
    ;;
*)
    echo "usage: mariadb_fixture.sh start|stop STATE" >&2
    exit 2
    ;;
esac
