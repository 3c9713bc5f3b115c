#!/usr/bin/python3
"""Checks README.md as a reader meets it: every link of the contents list leads to a heading and
every section is listed; the pipeline examples (its ```yaml blocks) parse as YAML and set settings
of the settings table only. They lead with the three that run the image: the GitLab CI component
of this version, the GitHub Action of this version and a container-based CI step with the image
of this version, each with settings it takes, the passwords from secrets, publishing only from
tags and the default branch the package of a dh build without its -dbgsym package; then one for
GitLab CI and one for GitHub Actions that install the tool's package of this version and run
deb-publish.

Arguments: the README and the project's version. Exits 1 with the faults found."""

import fnmatch
import os
import re
import sys

import yaml

import settings_table

IMAGE = "registry.example.test/deb-publish"
# What a dh build of the source hello makes: the package that the examples publish, and the one
# they leave out.
PUBLISHED, LEFT_OUT = "hello_1.0-1_amd64.deb", "hello-dbgsym_1.0-1_amd64.deb"
# The kinds of example, the three that run the image first.
IMAGE_KINDS = ["GitLab CI component", "GitHub Action", "container-based CI"]
PACKAGE_KINDS = ["GitLab CI", "GitHub Actions"]


def anchor(heading):
    """The anchor that GitHub and GitLab give a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def sections(lines):
    """(level, title) of every heading outside code blocks."""
    found, fenced = [], False
    for line in lines:
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and (match := re.match(r"^(#+) (.+)$", line)):
            found.append((len(match.group(1)), match.group(2)))
    return found


def section_lines(lines, title):
    """The lines under the heading `title`, up to the next heading."""
    inside, picked = False, []
    for line in lines:
        if re.match(r"^#+ ", line):
            inside = re.match(r"^#+ (.+)$", line).group(1) == title
        elif inside:
            picked.append(line)
    return picked


def yaml_blocks(text):
    return re.findall(r"^```yaml\n(.*?)^```$", text, re.S | re.M)


def commands(value):
    """Every text inside a parsed YAML document, depth first."""
    if isinstance(value, dict):
        for key, item in value.items():
            yield from commands(key)
            yield from commands(item)
    elif isinstance(value, list):
        for item in value:
            yield from commands(item)
    elif isinstance(value, str):
        yield value


def settings_used(document):
    """The PLUGIN_* names that an example sets, from every mapping in it."""
    used = set()
    if isinstance(document, dict):
        for key, item in document.items():
            if isinstance(key, str) and key.startswith("PLUGIN_"):
                used.add(key)
            used |= settings_used(item)
    elif isinstance(document, list):
        for item in document:
            used |= settings_used(item)
    return used


def check_example(kind, document, version, faults):
    """An example that installs the tool's package and runs it."""
    texts = "\n".join(commands(document))
    package = f"./ci/deb-publish_{version}_amd64.deb"
    if f"apt-get install -y --no-install-recommends {package}" not in texts:
        faults.append(f"{kind} example: does not install {package}")
    if "mv ../*.deb out/" not in texts:
        faults.append(f"{kind} example: does not move the built package into out/")
    if not re.search(r"^deb-publish$", texts, re.M):
        faults.append(f"{kind} example: does not run deb-publish")


def check_settings(kind, document, table, faults):
    unknown = settings_used(document) - table
    if unknown:
        faults.append(f"{kind} example: sets {sorted(unknown)}, not in the settings table")


def kind_of(document):
    """The kind of pipeline example `document` is, or None."""
    jobs = document.get("jobs")
    if isinstance(jobs, dict) and all(isinstance(job, dict) and "steps" in job and
                                      "runs-on" in job for job in jobs.values()):
        uses = [step.get("uses", "") for job in jobs.values() for step in job["steps"]]
        return "GitHub Action" if any("/deb-publish@" in use for use in uses) else "GitHub Actions"
    if isinstance(document.get("steps"), list):
        return "container-based CI"
    if any(isinstance(entry, dict) and "component" in entry
           for entry in document.get("include") or []):
        return "GitLab CI component"
    if any(isinstance(job, dict) and "script" in job for job in document.values()):
        return "GitLab CI"
    return None


def check_builds_dbgsym(kind, document, faults):
    """The example builds with dh's automatic -dbgsym package and moves the packages into the
    workspace."""
    texts = "\n".join(commands(document))
    if not re.search(r"^dpkg-buildpackage -us -uc -b$", texts, re.M):
        faults.append(f"{kind} example: does not build the packages with their -dbgsym package")
    # A checkout into a folder of the workspace builds the packages into the workspace.
    checked_out_below = any(
        isinstance(step, dict) and step.get("uses", "").startswith("actions/checkout@") and
        (step.get("with") or {}).get("path") for job in (document.get("jobs") or {}).values()
        for step in job.get("steps", []))
    if "mv ../*.deb" not in texts and not checked_out_below:
        faults.append(f"{kind} example: leaves the packages outside the workspace")


def check_packages(kind, patterns, faults):
    """PLUGIN_PACKAGES publishes the package of the build and leaves out its -dbgsym package."""
    patterns = re.split(r"[ ,]+", str(patterns or "").strip())
    if not any(fnmatch.fnmatchcase(PUBLISHED, pattern) for pattern in patterns):
        faults.append(f"{kind} example: its packages {patterns} do not publish {PUBLISHED}")
    if any(fnmatch.fnmatchcase(LEFT_OUT, pattern) for pattern in patterns):
        faults.append(f"{kind} example: its packages {patterns} publish {LEFT_OUT} too")


def check_inputs(kind, given, inputs, secret, faults):
    """The inputs that an example gives: known, the required ones there, passwords by `secret`."""
    unknown = set(given) - set(inputs)
    if unknown:
        faults.append(f"{kind} example: gives {sorted(unknown)}, which it does not take")
    for name, spec in inputs.items():
        if (spec.get("required") is True or "default" not in spec) and name not in given:
            faults.append(f"{kind} example: leaves out the required {name}")
    for name, value in given.items():
        if name.endswith("password") and not secret(value):
            faults.append(f"{kind} example: its {name} does not come from a secret")
    check_packages(kind, given.get("packages"), faults)


def gitlab_rules_publish_from_tags_and_default_branch(kind, job, faults):
    conditions = [rule.get("if", "") for rule in (job or {}).get("rules") or []]
    if not conditions or not all("$CI_COMMIT_TAG" in condition or
                                 "$CI_DEFAULT_BRANCH" in condition for condition in conditions):
        faults.append(f"{kind} example: its publishing job's rules {conditions} do not keep it to "
                      "tags and the default branch")


def github_publishes_from_tags_and_default_branch(kind, document, faults):
    triggers = document.get("on", document.get(True))  # YAML 1.1 reads a bare on as true
    push = triggers.get("push") if isinstance(triggers, dict) else None
    if set(triggers or {}) != {"push"} or not push or not set(push) <= {"tags", "branches"} or \
            not set(push.get("branches") or ["main"]) <= {"main"}:
        faults.append(f"{kind} example: runs on {triggers}, not only on pushes of tags and of "
                      "the default branch")
    for name, job in document["jobs"].items():
        if any("/deb-publish@" in step.get("uses", "") or step.get("run") == "deb-publish"
               for step in job["steps"]) and not job.get("environment"):
            faults.append(f"{kind} example: its job {name} publishes without an environment")


def check_component_example(kind, document, version, component, faults):
    entry = next(entry for entry in document["include"] if "component" in entry)
    if not re.search(r"/deb-publish@" + re.escape(version) + "$", entry["component"]):
        faults.append(f"{kind} example: includes {entry['component']}, not deb-publish@{version}")
    check_inputs(kind, entry.get("inputs") or {}, component, lambda value: False, faults)
    check_builds_dbgsym(kind, document, faults)
    gitlab_rules_publish_from_tags_and_default_branch(kind, document.get("deb-publish"), faults)


def check_action_example(kind, document, version, action, faults):
    step = next(step for job in document["jobs"].values() for step in job["steps"]
                if "/deb-publish@" in step.get("uses", ""))
    if not step["uses"].endswith(f"/deb-publish@v{version}"):
        faults.append(f"{kind} example: uses {step['uses']}, not deb-publish@v{version}")
    given = step.get("with") or {}
    check_inputs(kind, given, action, lambda value: re.fullmatch(
        r"\$\{\{ secrets\.\w+ \}\}", str(value)), faults)
    if not given.get("ssl_cert_file"):
        faults.append(f"{kind} example: gives no CA file to ssl_cert_file")
    check_builds_dbgsym(kind, document, faults)
    github_publishes_from_tags_and_default_branch(kind, document, faults)


def check_image_example(kind, document, version, table, faults):
    steps = [step for step in document["steps"] if step.get("image") == f"{IMAGE}:{version}"]
    if len(steps) != 1:
        faults.append(f"{kind} example: no step runs {IMAGE}:{version}")
        return
    step = steps[0]
    settings = {s.name: ({} if s.required else {"default": s.default}) for s in table if s.plugin}
    check_inputs(kind, step.get("settings") or {}, settings,
                 lambda value: isinstance(value, dict) and "from_secret" in value, faults)
    if not (step.get("environment") or {}).get("SSL_CERT_FILE"):
        faults.append(f"{kind} example: gives no CA file to SSL_CERT_FILE")
    refs = (step.get("when") or {}).get("ref") or []
    if not refs or not all(ref in ("refs/heads/main", "refs/tags/*") for ref in refs):
        faults.append(f"{kind} example: publishes from {refs}, not only tags and the default "
                      "branch")
    check_builds_dbgsym(kind, document, faults)


def check_examples(text, source_dir, version, table, faults):
    action = yaml.safe_load(open(os.path.join(source_dir, "action.yml"), encoding="utf-8"))
    component = next(yaml.safe_load_all(
        open(os.path.join(source_dir, "templates", "deb-publish.yml"), encoding="utf-8")))
    variables = {name for s in table for name in (s.variable, s.alternative) if name}
    kinds = []
    for number, block in enumerate(yaml_blocks(text), 1):
        try:
            document = yaml.safe_load(block)
        except yaml.YAMLError as error:
            faults.append(f"YAML example {number} does not parse: {error}")
            continue
        kind = kind_of(document) if isinstance(document, dict) else None
        if kind is None:
            faults.append(f"YAML example {number} is no pipeline of a kind that the README shows")
            continue
        kinds.append(kind)
        check_settings(kind, document, variables, faults)
        if kind == "GitLab CI component":
            check_component_example(kind, document, version, component["spec"]["inputs"], faults)
        elif kind == "GitHub Action":
            check_action_example(kind, document, version, action["inputs"], faults)
        elif kind == "container-based CI":
            check_image_example(kind, document, version, table, faults)
        else:
            check_example(kind, document, version, faults)
            if kind == "GitLab CI":
                gitlab_rules_publish_from_tags_and_default_branch(kind, document.get("publish"),
                                                                  faults)
            else:
                github_publishes_from_tags_and_default_branch(kind, document, faults)
    if sorted(kinds[:3]) != sorted(IMAGE_KINDS) or sorted(kinds[3:]) != sorted(PACKAGE_KINDS):
        faults.append(f"expected the examples {IMAGE_KINDS} in any order, then {PACKAGE_KINDS}; "
                      f"found {kinds}")


def main(readme_path, version):
    text = open(readme_path, encoding="utf-8").read()
    lines = text.split("\n")
    faults = []

    headings = sections(lines)
    anchors = {anchor(title) for _, title in headings}
    contents = "\n".join(section_lines(lines, "Contents"))
    listed = re.findall(r"\]\(#([^)]+)\)", contents)
    if not listed:
        faults.append("no contents list under a heading \"Contents\"")
    faults += [f"contents: #{name} leads to no heading" for name in listed if name not in anchors]
    for level, title in headings:
        if level == 2 and title != "Contents" and anchor(title) not in listed:
            faults.append(f"contents: the section \"{title}\" is not listed")
    for name in re.findall(r"\]\(#([^)]+)\)", text):
        if name not in anchors:
            faults.append(f"link #{name} leads to no heading")

    table = settings_table.read(readme_path)
    if not table:
        faults.append("no settings table under a heading \"Settings\"")
    check_examples(text, os.path.dirname(os.path.abspath(readme_path)), version, table, faults)

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
