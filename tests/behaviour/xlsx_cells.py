"""Prints every cell of an Excel workbook, sheet by sheet, as text: the
workbook's zip carries timestamps, so two workbooks with the same table are
compared by their cells."""
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
for sheet in book.worksheets:
    print(f"sheet {sheet.title!r}: {sheet.max_row} rows, {sheet.max_column} columns")
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None:
                print(f"{cell.coordinate}\t{type(cell.value).__name__}\t{cell.value!r}\t{cell.number_format}")
