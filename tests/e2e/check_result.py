#!/usr/bin/env python3
"""Holds a run's JSON result against the schema: check_result.py SCHEMA DOCUMENT.

Prints the first way the document departs from the schema (draft 2020-12) and exits 1; exits 0
when it holds.
"""
import json
import sys

import jsonschema


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    with open(sys.argv[2], encoding="utf-8") as document_file:
        text = document_file.read()
    if not text.endswith("}\n") or text.count("\n") != 1:
        print("not one JSON document on one line: " + repr(text))
        return 1
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(
        schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
    error = jsonschema.exceptions.best_match(validator.iter_errors(json.loads(text)))
    if error is not None:
        print(f"{list(error.absolute_path)}: {error.message}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
