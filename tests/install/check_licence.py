#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the program says the same licence everywhere it states one.

    check_licence.py COPYRIGHT METAINFO [LICENSE]

COPYRIGHT must be a machine-readable (DEP-5) copyright file whose every Files paragraph is
GPL-3+ with the licence's own paragraph beside it; METAINFO must name GPL-3.0-or-later; LICENSE,
when given, must be the GPL version 3 text. Debian's python3-debian parses the copyright file,
hence /usr/bin/python3 (Debian's own) above, not whichever python3 comes first in PATH.
"""
import sys
import xml.etree.ElementTree as ElementTree

from debian.copyright import Copyright

NAME = "Varnok Email Checker"
DEP5_NAME = "GPL-3+"
SPDX_NAME = "GPL-3.0-or-later"


def fail(text):
    print(f"FAIL: {text}", file=sys.stderr)
    sys.exit(1)


def check_copyright(path):
    with open(path, encoding="utf-8") as file:
        try:
            copyright = Copyright(file, strict=True)
        except Exception as error:  # the parser raises several kinds
            fail(f"{path} is not a machine-readable copyright file: {error}")
    if copyright.header.upstream_name != NAME:
        fail(f"{path}: Upstream-Name is {copyright.header.upstream_name!r}")
    files = list(copyright.all_files_paragraphs())
    if not files or files[0].files != ("*",):
        fail(f"{path}: no Files: * paragraph first")
    for paragraph in files:
        if paragraph.license.synopsis != DEP5_NAME:
            fail(f"{path}: {paragraph.files} under {paragraph.license.synopsis!r}")
        if not paragraph.copyright:
            fail(f"{path}: {paragraph.files} without Copyright")
    texts = {p.license.synopsis: p.license.text for p in copyright.all_license_paragraphs()}
    if "GNU General Public License" not in texts.get(DEP5_NAME, ""):
        fail(f"{path}: no License: {DEP5_NAME} paragraph with its text")


def check_metainfo(path):
    root = ElementTree.parse(path).getroot()
    if root.findtext("project_license") != SPDX_NAME:
        fail(f"{path}: project_license is {root.findtext('project_license')!r}")
    if root.findtext("name") != NAME:
        fail(f"{path}: name is {root.findtext('name')!r}")


def check_license(path):
    with open(path, encoding="utf-8") as file:
        head = file.read(200)
    if "GNU GENERAL PUBLIC LICENSE" not in head or "Version 3, 29 June 2007" not in head:
        fail(f"{path} is not the GPL version 3 text")


if len(sys.argv) not in (3, 4):
    fail("usage: check_licence.py COPYRIGHT METAINFO [LICENSE]")
check_copyright(sys.argv[1])
check_metainfo(sys.argv[2])
if len(sys.argv) == 4:
    check_license(sys.argv[3])
print("licence: the same GPL-3.0-or-later in every place that states it")
