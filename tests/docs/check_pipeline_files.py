#!/usr/bin/python3
"""Holds the files that hand settings to deb-publish in a pipeline against the README's table of
settings, which a unit test holds against the program's own: the plugin description docs.md
(its front matter, its tables of settings and environment variables, its YAML examples), the
GitHub Action action.yml and the GitLab CI component templates/deb-publish.yml. Each parses and
names every setting of the table and no other, with the table's meaning and default; each input
reaches the variable of its setting; in docs.md's step the passwords come from secrets and the
packages leave a dh build's -dbgsym package out.

Arguments: the source directory and the project's version. Exits 1 with the faults found."""

import os
import re
import sys

import yaml

import settings_table
from check_readme import check_packages

IMAGE = "registry.example.test/deb-publish"
# The component's inputs that are no setting: they shape the job.
JOB_INPUTS = {"stage", "image", "directory"}


def compare(where, what, actual, expected, faults):
    """Reports what `actual` (a list of texts or a mapping) lacks and holds beyond `expected`."""
    if actual == expected:
        return
    if isinstance(expected, dict):
        actual = [f"{key}: {value}" for key, value in actual.items()]
        expected = [f"{key}: {value}" for key, value in expected.items()]
    missing = [item for item in expected if item not in actual]
    extra = [item for item in actual if item not in expected]
    if not missing and not extra:
        faults.append(f"{where}: {what} are not in the table's order")
    for item in missing:
        faults.append(f"{where}: {what} lack {item}")
    for item in extra:
        faults.append(f"{where}: {what} hold {item}, which the table does not")


def shown_default(setting):
    """A setting's default as docs.md shows it."""
    if setting.required:
        return "required"
    if setting.boolean:
        return "`false`"
    if setting.built_in:
        return setting.default
    return f"`{setting.default}`" if setting.default else "empty"


def table_rows(lines, heading):
    """The rows, after the separator line, of the first table under `# heading`."""
    inside, rows = False, []
    for line in lines:
        if line.startswith("# "):
            inside = line == f"# {heading}"
        elif inside and line.startswith("|"):
            rows.append(line)
        elif inside and rows:
            break
    return rows[2:]


def check_docs(path, version, table, faults):
    text = open(path, encoding="utf-8").read()
    match = re.match(r"^---\n(.*?)\n---\n", text, re.S)
    if not match:
        faults.append("docs.md: no front matter between --- lines")
        return
    front = yaml.safe_load(match.group(1))
    for key in ("name", "description", "author", "tags", "containerImage", "url"):
        if not front.get(key):
            faults.append(f"docs.md: the front matter has no {key}")
    if not isinstance(front.get("tags"), list):
        faults.append("docs.md: tags is no list")
    if front.get("containerImage") != IMAGE:
        faults.append(f"docs.md: containerImage is {front.get('containerImage')!r}, not {IMAGE}")

    lines = text.split("\n")
    compare("docs.md", "the rows under # Settings", table_rows(lines, "Settings"),
            [f"| `{s.name}` | {shown_default(s)} | {s.meaning} |" for s in table if s.plugin],
            faults)
    compare("docs.md", "the rows under # Environment", table_rows(lines, "Environment"), [
        f"| `{s.variable}`" + (f" (or `{s.alternative}`)" if s.alternative else "") +
        f" | {shown_default(s)} | {s.meaning} |" for s in table if not s.plugin
    ], faults)

    blocks = re.findall(r"^```yaml\n(.*?)^```$", text, re.S | re.M)
    if len(blocks) != 2:
        faults.append(f"docs.md: {len(blocks)} YAML examples, expected a step and its environment")
        return
    try:
        step = yaml.safe_load(blocks[0])["steps"][0]
        environment = yaml.safe_load(blocks[1])["environment"]
    except (yaml.YAMLError, KeyError, IndexError, TypeError) as error:
        faults.append(f"docs.md: the examples do not parse as a step and its environment: {error}")
        return
    check_step(step, version, table, "docs.md", faults)
    unknown = set(environment) - {s.variable for s in table if not s.plugin}
    if unknown:
        faults.append(f"docs.md: the environment example sets {sorted(unknown)}, no variable of "
                      "the table's that a setting cannot give")


def check_step(step, version, table, where, faults):
    """A container-based CI step that runs the image with settings."""
    if step.get("image") != f"{IMAGE}:{version}":
        faults.append(f"{where}: the step's image is {step.get('image')!r}, not {IMAGE}:{version}")
    settings = step.get("settings") or {}
    names = {s.name for s in table if s.plugin}
    unknown = set(settings) - names
    if unknown:
        faults.append(f"{where}: the step sets {sorted(unknown)}, not in the settings table")
    for setting in table:
        if setting.required and setting.name not in settings:
            faults.append(f"{where}: the step leaves out the required {setting.name}")
    for name, value in settings.items():
        if name.endswith("password") and not (isinstance(value, dict) and "from_secret" in value):
            faults.append(f"{where}: the step's {name} is not given from_secret")
    # A list arrives as its items joined by commas.
    packages = settings.get("packages")
    check_packages(where, ",".join(packages) if isinstance(packages, list) else packages, faults)


def check_input(where, name, spec, setting, off, faults, no_count=""):
    """An input of `setting`, whose default is the table's, `off` for a boolean, or `no_count`
    for a count."""
    description = str(spec.get("description", ""))
    if not description.startswith(setting.meaning):
        faults.append(f"{where}: input {name}: the description {description!r} does not start "
                      f"with the table's meaning {setting.meaning!r}")
    if setting.required:
        if "default" in spec:
            faults.append(f"{where}: input {name} is required, and has a default")
    elif spec.get("default") != (expected := off if setting.boolean else
                                 no_count if setting.count else setting.input_default):
        faults.append(f"{where}: input {name}: default {spec.get('default')!r}, expected "
                      f"{expected!r}")


def check_action(path, table, faults):
    action = yaml.safe_load(open(path, encoding="utf-8"))
    for key in ("name", "description", "branding", "inputs", "runs"):
        if not action.get(key):
            faults.append(f"action.yml: no {key}")
    # The outputs that every run appends to GITHUB_OUTPUT, each described.
    outputs = action.get("outputs") or {}
    compare("action.yml", "the outputs", list(outputs), ["published", "packages", "publication"],
            faults)
    for name, spec in outputs.items():
        if not (isinstance(spec, dict) and spec.get("description")):
            faults.append(f"action.yml: output {name} has no description")
    inputs = action.get("inputs") or {}
    compare("action.yml", "the inputs", list(inputs), [s.name for s in table], faults)
    for setting in table:
        if setting.name in inputs:
            spec = inputs[setting.name]
            # Every input of an action is a text.
            check_input("action.yml", setting.name, spec, setting, "false", faults)
            if bool(spec.get("required")) != setting.required:
                faults.append(f"action.yml: input {setting.name}: required is "
                              f"{spec.get('required')}, the table says {setting.required}")
    runs = action.get("runs") or {}
    if runs.get("using") != "docker" or runs.get("image") != "Dockerfile":
        faults.append(f"action.yml: runs {runs.get('using')!r} {runs.get('image')!r}, expected "
                      "the docker image of the Dockerfile")
    compare("action.yml", "runs.env's variables", runs.get("env") or {},
            {s.variable: f"${{{{ inputs.{s.name} }}}}" for s in table}, faults)


def check_component(path, version, table, faults):
    documents = list(yaml.safe_load_all(open(path, encoding="utf-8")))
    if len(documents) != 2 or "spec" not in documents[0]:
        faults.append("templates/deb-publish.yml: expected its inputs (a `spec:` document), then the job")
        return
    inputs = documents[0]["spec"].get("inputs") or {}
    setting_inputs = [name for name in inputs if name not in JOB_INPUTS]
    compare("templates/deb-publish.yml", "the setting inputs", setting_inputs,
            [s.name for s in table], faults)
    for setting in table:
        if setting.name not in inputs:
            continue
        spec = inputs[setting.name]
        check_input("templates/deb-publish.yml", setting.name, spec, setting, False, faults, 0)
        expected_type = "boolean" if setting.boolean else "number" if setting.count else "string"
        if spec.get("type", "string") != expected_type:
            faults.append(f"templates/deb-publish.yml: input {setting.name} is of type "
                          f"{spec.get('type', 'string')}, expected {expected_type}")
    image = (inputs.get("image") or {}).get("default")
    if image != f"{IMAGE}:{version}":
        faults.append(f"templates/deb-publish.yml: the image is {image!r}, not {IMAGE}:{version}")

    jobs = documents[1]
    if len(jobs) != 1:
        faults.append(f"templates/deb-publish.yml: {len(jobs)} jobs, expected one")
        return
    job = next(iter(jobs.values()))
    if job.get("image") != {"name": "$[[ inputs.image ]]", "entrypoint": [""]}:
        faults.append(f"templates/deb-publish.yml: the job's image is {job.get('image')}")
    if not job.get("rules"):
        faults.append("templates/deb-publish.yml: the job has no rules")
    # A setting reaches its variable through the job's variables, or exported by its script.
    given = dict(job.get("variables") or {})
    script = job.get("script") or []
    for line in script:
        given.update(re.findall(r"\b([A-Z_]+)=(\$\[\[ inputs\.[a-z_]+ \]\])", line))
    compare("templates/deb-publish.yml", "the job's variables", given,
            {s.variable: f"$[[ inputs.{s.name} ]]" for s in table}, faults)
    if not script or script[-1] != "deb-publish":
        faults.append("templates/deb-publish.yml: the job's script does not end with deb-publish")


def main(source_dir, version):
    table = settings_table.read(os.path.join(source_dir, "README.md"))
    faults = [] if table else ["README.md: no table of settings"]
    check_docs(os.path.join(source_dir, "docs.md"), version, table, faults)
    check_action(os.path.join(source_dir, "action.yml"), table, faults)
    check_component(os.path.join(source_dir, "templates", "deb-publish.yml"), version, table,
                    faults)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
