#!/usr/bin/python3
"""Checks the files that hand settings to deb-publish in a pipeline, beyond their lists of the
settings, which settings_mirrors writes from the settings table (Docs.SettingsMirrorsAreCurrent):
the plugin description docs.md (its front matter and its YAML examples, which set settings of
the README's table alone, the required ones, the passwords from secrets, and packages that leave
a dh build's -dbgsym package out), the GitHub Action action.yml (its outputs and how it runs) and
the GitLab CI component templates/deb-publish.yml (its job, the environment that its script gives
deb-publish over the pipeline's variables, and the pattern of its keep input). Each parses.

Arguments: the source directory and the project's version. Exits 1 with the faults found."""

import os
import re
import subprocess
import sys

import yaml

import settings_table
from check_readme import check_packages

IMAGE = "registry.example.test/deb-publish"
# The component's inputs that are no setting: they shape the job.
JOB_INPUTS = ["stage", "image", "directory"]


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
        faults.append(f"{where}: {what} are not in the expected order")
    for item in missing:
        faults.append(f"{where}: {what} lack {item}")
    for item in extra:
        faults.append(f"{where}: {what} hold {item}, which they should not")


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


def check_action(path, faults):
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
    runs = action.get("runs") or {}
    if runs.get("using") != "docker" or runs.get("image") != "Dockerfile":
        faults.append(f"action.yml: runs {runs.get('using')!r} {runs.get('image')!r}, expected "
                      "the docker image of the Dockerfile")


def check_component(path, version, table, faults):
    documents = list(yaml.safe_load_all(open(path, encoding="utf-8")))
    if len(documents) != 2 or "spec" not in documents[0]:
        faults.append("templates/deb-publish.yml: expected its inputs (a `spec:` document), then the job")
        return
    inputs = documents[0]["spec"].get("inputs") or {}
    settings = {s.name for s in table}
    compare("templates/deb-publish.yml", "the inputs that are no setting",
            [name for name in inputs if name not in settings], JOB_INPUTS, faults)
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
    script = job.get("script") or []
    if not script or script[-1] != "deb-publish":
        faults.append("templates/deb-publish.yml: the job's script does not end with deb-publish")
        return
    check_keep_input(inputs.get("keep") or {}, faults)
    check_job_environment(inputs, job, faults)


def check_keep_input(spec, faults):
    """The keep input takes a whole number of 1 or more, or nothing, as GitLab matches its regex
    against the value given."""
    pattern = spec.get("regex")
    if not pattern:
        faults.append("templates/deb-publish.yml: the keep input has no regex")
        return
    for value, taken in [("", True), ("1", True), ("12", True), ("10000", True), ("0", False),
                         ("1.5", False), ("-1", False), ("+1", False), ("1 ", False),
                         ("two", False)]:
        if bool(re.search(pattern, value)) != taken:
            faults.append(f"templates/deb-publish.yml: the keep input "
                          f"{'refuses' if taken else 'takes'} {value!r}")


def job_environment(inputs, job, given, pipeline):
    """The environment that deb-publish gets from the job with the inputs `given` (over their
    defaults), in a pipeline whose variables `pipeline` are set for every job: the job's own
    variables outrank those, and its script runs in sh up to the deb-publish."""
    values = {name: given.get(name, spec.get("default", "")) for name, spec in inputs.items()}

    def fill(line):
        return re.sub(r"\$\[\[ inputs\.(\w+) \]\]",
                      lambda m: str(values[m.group(1)]).lower()
                      if isinstance(values[m.group(1)], bool) else str(values[m.group(1)]),
                      str(line))

    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), **pipeline}
    environment.update({name: fill(value) for name, value in (job.get("variables") or {}).items()})
    lines = [fill(line) for line in job["script"][:-1] if not line.startswith("cd ")]
    shown = subprocess.run(["sh", "-ec", "\n".join(lines + ["env -0"])], env=environment,
                           capture_output=True, text=True, check=True).stdout
    return dict(entry.split("=", 1) for entry in shown.split("\0") if "=" in entry)


def check_job_environment(inputs, job, faults):
    """The proxy and the trusted roots reach deb-publish from their inputs when given, and from
    the pipeline's variables otherwise; the other inputs as they are."""
    pipeline = {"HTTPS_PROXY": "http://pipeline.example.test:3128", "NO_PROXY": ".example.test",
                "SSL_CERT_FILE": "/pipeline/ca.pem", "SSL_CERT_DIR": "/pipeline/certs"}
    required = {"repo": "main", "distro": "stable"}
    cases = [({}, pipeline),
             ({"https_proxy": "http://job.example.test:8080", "ssl_cert_dir": "/job/certs"},
              {**pipeline, "HTTPS_PROXY": "http://job.example.test:8080",
               "SSL_CERT_DIR": "/job/certs"})]
    for given, expected in cases:
        try:
            got = job_environment(inputs, job, {**required, **given}, pipeline)
        except (subprocess.CalledProcessError, KeyError) as error:
            faults.append(f"templates/deb-publish.yml: the job's script does not run: {error}")
            return
        for name, value in expected.items():
            if got.get(name) != value:
                faults.append(f"templates/deb-publish.yml: with the inputs {given} the job gives "
                              f"{name}={got.get(name)!r}, expected {value!r}")
        for name, value in [("PLUGIN_REPO", "main"), ("PLUGIN_KEEP", ""),
                            ("PLUGIN_VERIFY", "false")]:
            if got.get(name) != value:
                faults.append(f"templates/deb-publish.yml: the job gives {name}="
                              f"{got.get(name)!r}, expected {value!r}")


def main(source_dir, version):
    table = settings_table.read(os.path.join(source_dir, "README.md"))
    faults = [] if table else ["README.md: no table of settings"]
    check_docs(os.path.join(source_dir, "docs.md"), version, table, faults)
    check_action(os.path.join(source_dir, "action.yml"), faults)
    check_component(os.path.join(source_dir, "templates", "deb-publish.yml"), version, table,
                    faults)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
