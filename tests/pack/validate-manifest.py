#!/usr/bin/python3
"""Checks a package manager manifest written by vantor-pack, or shows how YAML loads.

validate-manifest.py SCHEMA_DIR MANIFEST_DIR [--setup SETUP.exe] [--values FILE]
    The folder must hold exactly the three files of one package identifier ID:
    ID.yaml, ID.locale.en-US.yaml and ID.installer.yaml. Each must load, validate against
    its 1.9.0 schema and agree with the others on identifier and version; with --setup,
    InstallerSha256 must be that file's SHA-256. Then every value is written as a line
    (see --dump) to FILE, or to standard output.
validate-manifest.py --dump FILE.yaml
    Every scalar of the loaded document as PATH<TAB>TYPE<TAB>VALUE, PATH like
    installer.Installers[0].InstallerUrl; backslash, tab, CR and LF in VALUE are written
    as \\\\, \\t, \\r and \\n.
Exit code 0 when all holds, 1 with the reasons on standard error otherwise.
"""
import hashlib
import json
import os
import sys

import jsonschema
import yaml

KINDS = [  # file name after ID, manifest type, schema file
    (".yaml", "version", "manifest.version.1.9.0.json"),
    (".locale.en-US.yaml", "defaultLocale", "manifest.defaultLocale.1.9.0.json"),
    (".installer.yaml", "installer", "manifest.installer.1.9.0.json"),
]


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def flatten(prefix, value, lines):
    if isinstance(value, dict):
        for key, item in value.items():
            flatten(f"{prefix}.{key}" if prefix else str(key), item, lines)
    elif isinstance(value, list):
        for index, item in enumerate(value):
            flatten(f"{prefix}[{index}]", item, lines)
    else:
        lines.append(f"{prefix}\t{type(value).__name__}\t{escape(str(value))}")


def load(path):
    with open(path, encoding="utf-8") as stream:
        return yaml.safe_load(stream)


def validate(schema_dir, manifest_dir, setup):
    errors = []
    names = sorted(os.listdir(manifest_dir))
    versions = [n for n in names if n.endswith(".yaml") and n.count(".yaml") == 1
                and not n.endswith(".locale.en-US.yaml") and not n.endswith(".installer.yaml")]
    if len(versions) != 1:
        return [f"{manifest_dir}: expected one version file ID.yaml, found {versions}"], []
    package_id = versions[0][: -len(".yaml")]
    expected = sorted(package_id + suffix for suffix, _, _ in KINDS)
    if names != expected:
        errors.append(f"{manifest_dir}: files {names}, expected {expected}")
    lines = []
    documents = {}
    for suffix, kind, schema_name in KINDS:
        path = os.path.join(manifest_dir, package_id + suffix)
        if not os.path.exists(path):
            continue
        document = load(path)
        with open(os.path.join(schema_dir, schema_name), encoding="utf-8") as stream:
            schema = json.load(stream)
        for error in jsonschema.Draft7Validator(schema).iter_errors(document):
            where = "/".join(str(p) for p in error.absolute_path) or "(top)"
            errors.append(f"{path}: {where}: {error.message}")
        if not isinstance(document, dict):
            continue
        documents[kind] = document
        if document.get("ManifestType") != kind:
            errors.append(f"{path}: ManifestType is {document.get('ManifestType')!r}, not {kind!r}")
        if document.get("PackageIdentifier") != package_id:
            errors.append(f"{path}: PackageIdentifier {document.get('PackageIdentifier')!r} is not the file's {package_id!r}")
        flatten(kind, document, lines)
    version_values = {d.get("PackageVersion") for d in documents.values()}
    if len(version_values) != 1:
        errors.append(f"{manifest_dir}: the files disagree on PackageVersion: {sorted(map(str, version_values))}")
    if setup is not None:
        with open(setup, "rb") as stream:
            digest = hashlib.sha256(stream.read()).hexdigest().upper()
        for installer in documents.get("installer", {}).get("Installers") or []:
            if installer.get("InstallerSha256") != digest:
                errors.append(f"InstallerSha256 is {installer.get('InstallerSha256')}, {setup} has {digest}")
    return errors, lines


def main(argv):
    if len(argv) == 2 and argv[0] == "--dump":
        lines = []
        flatten("", load(argv[1]), lines)
        print("\n".join(lines))
        return 0
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 1
    options = dict(zip(argv[2::2], argv[3::2]))
    if len(argv) % 2 or set(options) - {"--setup", "--values"}:
        print(__doc__, file=sys.stderr)
        return 1
    errors, lines = validate(argv[0], argv[1], options.get("--setup"))
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        return 1
    text = "\n".join(lines) + "\n"
    if "--values" in options:
        with open(options["--values"], "w", encoding="utf-8", newline="\n") as stream:
            stream.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
