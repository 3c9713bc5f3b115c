#!/usr/bin/python3
"""Prints what a CI system hands the image when a pipeline uses the GitLab CI component or the
GitHub Action with the given inputs (over the inputs' defaults), one entry a line:

  component  the job's variables as VARIABLE=VALUE, then a line "--", then the job's script,
             each $[[ inputs.NAME ]] replaced as GitLab does (a boolean as true or false);
  action     the variables of runs.env as VARIABLE=VALUE, each ${{ inputs.NAME }} replaced.

Arguments: component or action, the source directory, and NAME=VALUE for each input given.
Exits 1 on an input that the file does not take, a required one left out, or one that its
pattern (a GitLab input's regex) does not match."""

import os
import re
import sys

import yaml


def text(value):
    return str(value).lower() if isinstance(value, bool) else str(value)


COMPONENT_INPUT = r"\$\[\[ inputs\.(\w+) \]\]"
ACTION_INPUT = r"\$\{\{ inputs\.(\w+) \}\}"


def fill(pattern, line, inputs):
    """`line` with each reference to an input that `pattern` matches replaced by its value."""
    return re.sub(pattern, lambda match: text(inputs[match.group(1)]), str(line))


def values(inputs, given):
    """Each input's value: given, or its default."""
    unknown = set(given) - set(inputs)
    if unknown:
        sys.exit(f"no input {sorted(unknown)}")
    result = {}
    for name, spec in inputs.items():
        if name in given:
            value = given[name]
            # GitLab refuses the pipeline when a given input does not match its pattern.
            if "regex" in spec and not re.search(spec["regex"], value):
                sys.exit(f"the input {name} {value!r} does not match {spec['regex']}")
            result[name] = value.lower() == "true" if spec.get("type") == "boolean" else value
        elif "default" in spec:
            result[name] = spec["default"]
        else:
            sys.exit(f"the required input {name} is left out")
    return result


def main(kind, source_dir, pairs):
    given = dict(pair.split("=", 1) for pair in pairs)
    if kind == "component":
        with open(os.path.join(source_dir, "templates", "deb-publish.yml"), encoding="utf-8") as f:
            spec, jobs = yaml.safe_load_all(f)
        inputs = values(spec["spec"]["inputs"], given)
        job = next(iter(jobs.values()))
        lines = [f"{name}={fill(COMPONENT_INPUT, value, inputs)}"
                 for name, value in job["variables"].items()]
        lines += ["--"] + [fill(COMPONENT_INPUT, line, inputs) for line in job["script"]]
    elif kind == "action":
        with open(os.path.join(source_dir, "action.yml"), encoding="utf-8") as f:
            action = yaml.safe_load(f)
        inputs = values(action["inputs"], given)
        lines = [f"{name}={fill(ACTION_INPUT, value, inputs)}"
                 for name, value in action["runs"]["env"].items()]
    else:
        sys.exit(f"no kind {kind}: component or action")
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
