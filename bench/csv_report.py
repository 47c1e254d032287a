# csv_report: 300,000 CSV rows read with the csv module, the amounts summed by region
import csv
import sys
totals = {}
with open(sys.argv[1], newline="") as f:
    rows = csv.reader(f)
    next(rows)
    for row in rows:
        if len(row) == 6:
            totals[row[2]] = totals.get(row[2], 0) + int(row[4])
for region in sorted(totals):
    print(region, totals[region])
