#!/usr/bin/env python3
# Oracle for the calendar and date-validity tests: Python's datetime, an
# implementation independent of ours. Prints
#   M year month last_day          for every month of 1900-2100
#   J year month day ordinal dow   for a spread of dates of years 1-9999
# (ordinal as date.toordinal(), dow 1 Sunday ... 7 Saturday).
import calendar
import datetime

for y in range(1900, 2101):
    for m in range(1, 13):
        print("M", y, m, calendar.monthrange(y, m)[1])
d = datetime.date(1, 1, 1)
step = datetime.timedelta(days=997)
while True:
    print("J", d.year, d.month, d.day, d.toordinal(), d.isoweekday() % 7 + 1)
    try:
        d += step
    except OverflowError:
        break
for y, m, dd in [(1900, 2, 28), (2000, 2, 29), (2024, 2, 29), (9999, 12, 31), (1, 1, 1), (1970, 1, 1)]:
    x = datetime.date(y, m, dd)
    print("J", y, m, dd, x.toordinal(), x.isoweekday() % 7 + 1)
