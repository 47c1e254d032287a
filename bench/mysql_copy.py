# mysql_copy: 100,000 rows of four columns copied from MariaDB; the server's
# port is the first argument, its database vt holds the table.
import sys

import pymysql

db = pymysql.connect(host="127.0.0.1", port=int(sys.argv[1]), user="plain", database="vt")
cursor = db.cursor()
cursor.execute("select id, name, price, note from items")
rows = cursor.fetchall()
db.close()
print(len(rows))
