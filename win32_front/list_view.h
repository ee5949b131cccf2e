// The report-style list view as the window logic sees a list: columns, rows
// of texts, and the padlock a locked terminal's row carries with its tooltip.
#pragma once

#include "dialog_port.h"

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

namespace vyr::win32 {

// Full-row selection, grid lines and tooltips. The padlock (drawn for the
// window's resolution) joins the list with its first locked row.
void prepareListView(HWND list);
// Frees the padlock's image list.
void releaseListView(HWND list);

void setListColumns(HWND list, const std::vector<ui::ListColumn>& columns);
void insertListRow(HWND list, int position, const std::vector<std::string>& cells);
std::string listCellText(HWND list, int row, int column);
void setListRowMark(HWND list, int row, ui::RowMark mark);
// The row under a point in the list's client coordinates, or -1.
int listRowAt(HWND list, POINT point);
// Answers the list's request for a row's tooltip (LVN_GETINFOTIPW).
void fillListTip(NMLVGETINFOTIPW& request);

} // namespace vyr::win32
