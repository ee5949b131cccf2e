/*
 * Drives a report-style list view through window messages, turning the program's UTF-8 texts into
 * the control's UTF-16 and back. The control itself holds the padlock's state: its small image
 * list is absent until a row is first marked locked, and column widths, row marks and tooltips ask
 * the control for it instead of a variable here. Since the handle is kept nowhere else,
 * releaseListView has to run while the list window still exists.
 */
#include "list_view.h"

#include "dpi.h"
#include "row_mark_text.h"
#include "utf8_text.h"

#include <cwchar>

namespace vyr::win32 {
namespace {

using platform::utf8FromWide;
using platform::wideFromUtf8;

constexpr int kPadlockImage = 0;
constexpr COLORREF kTransparent = RGB(255, 0, 255);

// A padlock at `size` pixels: a shackle over a body with a keyhole, drawn
// with GDI on the transparent colour (the desktop's themes may have none).
HBITMAP drawPadlock(int size)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    // Maps a 16-unit grid to pixels, rounding to the nearest: at size 20, u(7.5) is 9.375 and
    // gives 9.
    const auto u = [size](double units) { return static_cast<int>(units * size / 16.0 + 0.5); };

    HBRUSH background = CreateSolidBrush(kTransparent);
    RECT all{0, 0, size, size};
    FillRect(dc, &all, background);
    DeleteObject(background);

    HPEN shackle = CreatePen(PS_SOLID, u(1.8) > 0 ? u(1.8) : 1, RGB(0x50, 0x50, 0x50));
    HGDIOBJ oldPen = SelectObject(dc, shackle);
    // Arc runs counterclockwise from its start on the right to its end on the left, so only the
    // upper half is drawn; the two lines below are the legs.
    Arc(dc, u(4), u(1.5), u(12), u(10.5), u(12), u(6), u(4), u(6));
    MoveToEx(dc, u(4), u(6), nullptr);
    LineTo(dc, u(4), u(8));
    MoveToEx(dc, u(12), u(6), nullptr);
    LineTo(dc, u(12), u(8));
    // A pen cannot be deleted while it is selected, so the stock one takes its place first. It
    // also leaves the body and keyhole without an outline.
    SelectObject(dc, GetStockObject(NULL_PEN));
    DeleteObject(shackle);

    HBRUSH body = CreateSolidBrush(RGB(0xC8, 0x96, 0x1E));
    HGDIOBJ oldBrush = SelectObject(dc, body);
    RoundRect(dc, u(2.5), u(7.5), u(13.5), u(15), u(3), u(3));
    HBRUSH hole = CreateSolidBrush(RGB(0x40, 0x30, 0x10));
    SelectObject(dc, hole);
    Ellipse(dc, u(7), u(9.5), u(9), u(11.5));
    // Rounding can make both edges equal: at size 16, 7.6 and 8.4 both give 8, so the right edge
    // is moved to 9 to keep the slot visible.
    RECT slot{u(7.6), u(11), u(8.4) > u(7.6) ? u(8.4) : u(7.6) + 1, u(13.5)};
    FillRect(dc, &slot, hole);
    SelectObject(dc, oldBrush);
    DeleteObject(body);
    DeleteObject(hole);

    SelectObject(dc, oldPen);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    return bitmap;
}

int rowImage(HWND list, int row)
{
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return I_IMAGENONE;
    return item.iImage;
}

HIMAGELIST padlockImages(HWND list)
{
    return reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
}

// The room the padlock takes in the first column, 0 while the list has none.
int padlockWidth(HWND list)
{
    int width = 0, height = 0;
    HIMAGELIST images = padlockImages(list);
    return images && ImageList_GetIconSize(images, &width, &height) ? width : 0;
}

// The padlock joins the list with its first locked row: a list of unlocked
// terminals looks as it always did. Every row of a list with images keeps
// their room in its first column, so the column grows by it.
void addPadlock(HWND list)
{
    const int size = scaledForDpi(list, 16);
    HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 1, 0);
    HBITMAP padlock = drawPadlock(size);
    // The image list copies the bitmap and masks out the pixels of exactly this colour, so the
    // bitmap can go right after.
    ImageList_AddMasked(images, padlock, kTransparent);
    DeleteObject(padlock);
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    const auto width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
    // Without a column yet the width is 0 and nothing is widened here; setListColumns then adds
    // the padlock's room itself.
    if (width > 0)
        SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, width + size);
    // The grid lines of the rows below the last one move with the column.
    InvalidateRect(list, nullptr, TRUE);
}

} // namespace

void prepareListView(HWND list)
{
    const DWORD extended = LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
}

void releaseListView(HWND list)
{
    // Setting no image list returns the former one, so the control has let go of it before it is
    // destroyed. A second call gets null and does nothing.
    auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, 0));
    if (images)
        ImageList_Destroy(images);
}

void setListColumns(HWND list, const std::vector<ui::ListColumn>& columns)
{
    // Column 0 is deleted until the message fails, which is when none is left.
    while (SendMessageW(list, LVM_DELETECOLUMN, 0, 0)) {
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::wstring title = wideFromUtf8(columns[i].title);
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = scaledForDpi(list, columns[i].width) + (i == 0 ? padlockWidth(list) : 0);
        column.pszText = title.data();
        column.iSubItem = static_cast<int>(i);
        SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
}

void insertListRow(HWND list, int position, const std::vector<std::string>& cells)
{
    std::wstring first = cells.empty() ? std::wstring() : wideFromUtf8(cells[0]);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = position;
    // Said outright because a zeroed iImage would be index 0, the padlock.
    item.iImage = I_IMAGENONE;
    item.pszText = first.data();
    // The row's real index can differ from the position asked for, for instance in a sorted list,
    // so the other cells go by the returned one.
    const auto row = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (row < 0)
        return;
    for (std::size_t column = 1; column < cells.size(); ++column) {
        std::wstring text = wideFromUtf8(cells[column]);
        LVITEMW cell{};
        cell.iSubItem = static_cast<int>(column);
        cell.pszText = text.data();
        SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell));
    }
}

std::string listCellText(HWND list, int row, int column)
{
    for (std::size_t capacity = 64;; capacity *= 2) {
        std::wstring text(capacity, L'\0');
        LVITEMW cell{};
        cell.iSubItem = column;
        cell.pszText = text.data();
        cell.cchTextMax = static_cast<int>(capacity);
        const auto length =
            static_cast<std::size_t>(SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&cell)));
        // A text that fills the buffer may have been cut, so it is read again with twice the room:
        // with 64, a length of 62 is accepted and 63 is not. From 65536 on, the text is taken as
        // it came.
        if (length + 1 < capacity || capacity >= 65536) {
            text.resize(length);
            return utf8FromWide(text);
        }
    }
}

void setListRowMark(HWND list, int row, ui::RowMark mark)
{
    // The image list has to be there before a row refers to its index. Unlocking later removes
    // neither the list nor the added column width.
    if (mark == ui::RowMark::Locked && !padlockImages(list))
        addPadlock(list);
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = mark == ui::RowMark::Locked ? kPadlockImage : I_IMAGENONE;
    SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

int listRowAt(HWND list, POINT point)
{
    LVHITTESTINFO hit{};
    hit.pt = point;
    const auto row = static_cast<int>(SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    return (hit.flags & LVHT_ONITEM) ? row : -1;
}

void fillListTip(NMLVGETINFOTIPW& request)
{
    // Rows without the padlock keep whatever text the request already carries.
    if (!request.pszText || request.cchTextMax <= 0 || rowImage(request.hdr.hwndFrom, request.iItem) != kPadlockImage)
        return;
    const std::wstring tip = wideFromUtf8(ui::rowMarkTip(ui::RowMark::Locked));
    // With _TRUNCATE a long tip is cut to fit, terminator included, instead of raising the
    // runtime's invalid-parameter error.
    wcsncpy_s(request.pszText, static_cast<std::size_t>(request.cchTextMax), tip.c_str(), _TRUNCATE);
}

} // namespace vyr::win32
