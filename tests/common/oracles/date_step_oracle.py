#!/usr/bin/env python3
# Oracle for the evaluator's date arithmetic: Python's datetime, independent
# of ours. Prints one line per case
#   y m d hh mm ss eighths  Y M D HH MM SS
# the timestamp y-m-d hh:mm:ss plus eighths/8 days (negative moves back).
import datetime
import random

rng = random.Random(16)
for _ in range(400):
    start = datetime.datetime(1, 1, 1) + datetime.timedelta(seconds=rng.randrange(0, 315_000_000_000))
    eighths = rng.choice([rng.randrange(-80, 80), rng.randrange(-3_000_000, 3_000_000)])
    try:
        end = start + datetime.timedelta(days=eighths / 8)
    except OverflowError:
        continue
    print(start.year, start.month, start.day, start.hour, start.minute, start.second, eighths,
          end.year, end.month, end.day, end.hour, end.minute, end.second)
