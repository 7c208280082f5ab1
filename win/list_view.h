// SPDX-License-Identifier: GPL-3.0-or-later
// List views of the forms: report-style lists are QTreeView (QTreeWidget where the form
// holds its own items).
#pragma once

class QTreeView;

// Makes a click select the whole row and the focus frame span every column. A null list is
// left alone.
void SetFullRowSelect(QTreeView *list);
