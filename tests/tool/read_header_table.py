"""Reads a dBASE table with dbfread, independently of the tool, and prints
its code page, field descriptions and records as JSON."""
import json
import sys

from dbfread import DBF

table = DBF(sys.argv[1], char_decode_errors="strict")
print(json.dumps({
    "encoding": table.encoding,
    "fields": [[f.name, f.type, f.length, f.decimal_count] for f in table.fields],
    "records": [dict(r) for r in table],
}, ensure_ascii=False))
