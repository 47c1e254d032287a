# odbc_copy: 200,000 rows of four columns copied from an ODBC data source
import pyodbc
db = pyodbc.connect("DSN=benchdb")
cursor = db.cursor()
cursor.execute("select id, name, price, note from items")
rows = cursor.fetchall()
db.close()
print(len(rows))
