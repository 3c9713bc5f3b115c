#!/usr/bin/python3
"""Checks README.md as a reader meets it: every link of the contents list leads to a heading and
every section is listed; the pipeline examples (its ```yaml blocks) parse as YAML, one for GitLab
CI and one for GitHub Actions, each installing the tool's package of this version and running
deb-publish with settings of the settings table only.

Arguments: the README and the project's version. Exits 1 with the faults found."""

import re
import sys

import yaml

SETTING = re.compile(
    r"PLUGIN_[A-Z_]+|HTTPS_PROXY|https_proxy|NO_PROXY|no_proxy|SSL_CERT_(?:FILE|DIR)")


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


def check_example(kind, document, version, table, faults):
    texts = "\n".join(commands(document))
    package = f"./ci/deb-publish_{version}_amd64.deb"
    if f"apt-get install -y --no-install-recommends {package}" not in texts:
        faults.append(f"{kind} example: does not install {package}")
    if "mv ../*.deb out/" not in texts:
        faults.append(f"{kind} example: does not move the built package into out/")
    if not re.search(r"^deb-publish$", texts, re.M):
        faults.append(f"{kind} example: does not run deb-publish")
    unknown = settings_used(document) - table
    if unknown:
        faults.append(f"{kind} example: sets {sorted(unknown)}, not in the settings table")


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

    table = set()
    for line in section_lines(lines, "Settings"):
        if line.startswith("|"):
            table |= set(SETTING.findall(line.split("|")[1]))
    if not table:
        faults.append("no settings table under a heading \"Settings\"")

    kinds = []
    for number, block in enumerate(yaml_blocks(text), 1):
        try:
            document = yaml.safe_load(block)
        except yaml.YAMLError as error:
            faults.append(f"YAML example {number} does not parse: {error}")
            continue
        if not isinstance(document, dict):
            faults.append(f"YAML example {number} is no mapping")
            continue
        jobs = document.get("jobs")
        if isinstance(jobs, dict) and all("steps" in job and "runs-on" in job
                                          for job in jobs.values()):
            kind = "GitHub Actions"
        elif any(isinstance(job, dict) and "script" in job for job in document.values()):
            kind = "GitLab CI"
        else:
            faults.append(f"YAML example {number} is neither a GitLab CI nor a GitHub Actions file")
            continue
        kinds.append(kind)
        check_example(kind, document, version, table, faults)
    if sorted(kinds) != ["GitHub Actions", "GitLab CI"]:
        faults.append(f"expected one GitLab CI and one GitHub Actions example, found {kinds}")

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
