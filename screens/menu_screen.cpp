/*
 * Keeps one screen's picture layers and its table of items, and turns mouse positions into item
 * numbers. A load or build call resolves a picture name, has CutImageRect put the wanted piece
 * into the renderer's single work image, and copies it into a picture or widget before the next
 * cut overwrites it. Build creates the item array that the value, input, drawing and edit-box
 * methods then work on, with -1 standing for no item. A null m_items marks a screen without items,
 * and those methods check for it directly or through Item. The focused edit box is a global shared
 * by all screens, tied to the input method and the tick phase.
 */
#include "screens/menu_screen.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "message/text_layer.h"
#include "render/image_cutting.h"
#include "render/picture.h"
#include "render/scene_renderer.h"
#include "platform/window.h"
#include "screens/edit_box_widget.h"
#include "screens/widgets.h"
#include "script/message_opcodes.h"
#include "script/picture_commands.h"
#include "shell/command_availability.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/tick.h"

MenuScreen* g_SystemOptionScreen = nullptr;
MenuScreen* g_SoundOptionScreen = nullptr;
MenuScreen* g_SaveLoadListScreen = nullptr;
MenuScreen* g_SaveLoadGridScreen = nullptr;
MenuScreen* g_TitleMenuScreen = nullptr;
MenuScreen* g_ChoiceWindow = nullptr;
MenuScreen* g_CgGalleryScreen = nullptr;
MenuScreen* g_SceneGalleryScreen = nullptr;
MenuScreen* g_BgmGalleryScreen = nullptr;
MenuScreen* g_GameMessageBox = nullptr;
MenuScreen* g_BacklogScreen = nullptr;
MenuScreen* g_SlotCommentEditor = nullptr;
MenuScreen* g_CgViewerPanel = nullptr;
// Set by a click on an edit box or by FocusEditBox, and cleared by passing -1 to FocusEditBox or
// SetEditText. While it is set, a closing screen also shuts the input method and puts the tick
// phase back.
EditBox* g_FocusedEditBox = nullptr;
int g_PopupItemCount = 0;
int g_MenuBarEnabled = 1;

namespace {

constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;
// No screen has anywhere near this many items; a larger count from a layout table is refused.
constexpr int MAX_ITEMS = 4096;

// Only zero means no size. The -1 that asks for a whole picture counts as a size, so it must not
// be filtered out here.
bool HasSize(int32_t w, int32_t h) {
    return w != 0 && h != 0;
}

// A picture named by the screen's tables: a bare name is looked for in the picture folder, a path is
// taken as it is.
void PicturePathOf(char* path, const char* name) {
    // A null name is treated as an empty one, so strchr below has a string to search. The caller's
    // buffer must hold 260 characters; a name with a backslash that is longer than that is cut off
    // by snprintf, still terminated.
    if (!name) name = "";
    if (std::strchr(name, '\\')) {
        std::snprintf(path, 260, "%s", name);
        return;
    }
    MakePicturePath(path, name);
}

}  // namespace

// --- Items.

ButtonWidget* MenuItem::Button() const {
    // The cast is unchecked, so the type tag is the only proof of what the widget pointer refers
    // to. This accessor and the four below return null for a wrong type and also for an item whose
    // widget has not been made, so one test at the caller covers both.
    return type == ITEM_PUSH_BUTTON || type == ITEM_RADIO_BUTTON ? static_cast<ButtonWidget*>(widget)
                                                                 : nullptr;
}
TextButtonWidget* MenuItem::TextButton() const {
    return type == ITEM_TEXT_BUTTON ? static_cast<TextButtonWidget*>(widget) : nullptr;
}
SliderWidget* MenuItem::Slider() const {
    return type == ITEM_SLIDER ? static_cast<SliderWidget*>(widget) : nullptr;
}
ScrollBarWidget* MenuItem::ScrollBar() const {
    return type == ITEM_SCROLL_BAR ? static_cast<ScrollBarWidget*>(widget) : nullptr;
}
EditBoxWidget* MenuItem::EditField() const {
    return type == ITEM_EDIT_BOX ? static_cast<EditBoxWidget*>(widget) : nullptr;
}

// --- Construction and teardown.

MenuScreen::MenuScreen() {
    // The menu bar stays disabled while the screen lives; the destructor enables it again.
    EnableMenuBar(0);
    ForgetLastComposedImage();
}

MenuScreen::~MenuScreen() {
    // Typing may still be in progress when the screen closes. The input method is shut and the
    // tick goes back to the phase that FocusEditBox(-1) also sets, so neither stays in typing mode
    // after the screen has gone.
    if (g_FocusedEditBox) {
        plat::ImmSetOpenStatus(g_ImeContext, false);
        SetTickPhase(1, 0, 0);
    }
    // The qualified name fixes the call to this class's version; the derived part of the object
    // has already been destroyed at this point.
    MenuScreen::ReleaseAll();
    EnableMenuBar(1);
    // A screen that goes away leaves no slot of the renderer pointing at it.
    if (g_SceneRenderer) g_SceneRenderer->ForgetScreen(this);
}

// Deletes through the concrete class, so the item must still carry the type it was built with.
// Types without a widget fall to the default. The pointer is cleared at the end, which makes a
// second call on the same item harmless.
void MenuScreen::DeleteWidget(MenuItem& item) {
    switch (item.type) {
        case ITEM_PUSH_BUTTON:
        case ITEM_RADIO_BUTTON:
            delete static_cast<ButtonWidget*>(item.widget);
            break;
        case ITEM_SLIDER:
            delete static_cast<SliderWidget*>(item.widget);
            break;
        case ITEM_SCROLL_BAR:
            delete static_cast<ScrollBarWidget*>(item.widget);
            break;
        case ITEM_TEXT_BUTTON:
            delete static_cast<TextButtonWidget*>(item.widget);
            break;
        case ITEM_EDIT_BOX:
            delete static_cast<EditBoxWidget*>(item.widget);
            break;
        default:
            break;
    }
    item.widget = nullptr;
}

// Can be called more than once, because each pointer is cleared after its delete. m_itemCount
// keeps its old value, so a loop over the items must test m_items as well as the count.
void MenuScreen::ReleaseAll() {
    ForgetLastComposedImage();
    if (m_items)
        for (int i = 0; i < m_itemCount; ++i) DeleteWidget(m_items[i]);
    for (Picture*& picture : m_extraPictures) {
        delete picture;
        picture = nullptr;
    }
    // The background is a member and not a pointer, so it is emptied here and can be loaded again
    // later.
    m_background.Reset();
    delete[] m_items;
    m_items = nullptr;
    delete m_textLayer;
    m_textLayer = nullptr;
}

// --- Background and pictures.

int MenuScreen::LoadBackgroundCut(const char* name, int x, int y, int w, int h, int sourceX, int sourceY,
                                  int maskMode) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || !name) return 0;
    char path[260];
    PicturePathOf(path, name);
    // The cut lands in the renderer's shared work image, and the result tells whether the picture
    // came with a mask. The pixels must be used before anything else cuts a picture.
    int masked = CutImageRect(r, path, sourceX, sourceY, w, h);
    const uint8_t* image = r->m_workImage.get();
    // With -1 x -1 the whole picture was cut, and its real size has to come from the bitmap
    // header: width at byte 18, height at byte 22, low byte first. Bytes 0x20 0x03 0x00 0x00 give
    // 0x20 + 0x03 * 256 = 800.
    if (w == -1 && h == -1 && image[0] == 'B' && image[1] == 'M') {
        w = static_cast<int>(image[18] | image[19] << 8 | image[20] << 16 | image[21] << 24);
        h = static_cast<int>(image[22] | image[23] << 8 | image[24] << 16 | image[25] << 24);
    }
    m_backgroundX = x;
    m_backgroundY = y;
    m_backgroundWidth = w;
    m_backgroundHeight = h;
    // Mode 1 loads with a mask whatever the cut reported, mode 0 follows the cut, and other values
    // load the picture plain.
    if (maskMode == 1 || (maskMode == 0 && masked))
        m_background.LoadMaskedBmp(g_Device, image, IMAGE_BUFFER_SIZE);
    else
        m_background.LoadBmp(g_Device, image, IMAGE_BUFFER_SIZE);
    m_background.SetPosition(x, y);
    m_background.m_colour = OPAQUE_WHITE;
    return 1;
}

// Mode 0: the mask is used only if the picture brings one.
int MenuScreen::LoadBackground(const char* name, int x, int y, int w, int h, int sourceX, int sourceY) {
    return LoadBackgroundCut(name, x, y, w, h, sourceX, sourceY, 0);
}

// Mode 1: the picture is loaded as masked even when the cut reports no mask.
int MenuScreen::LoadBackgroundWithMask(const char* name, int x, int y, int w, int h, int sourceX,
                                       int sourceY) {
    return LoadBackgroundCut(name, x, y, w, h, sourceX, sourceY, 1);
}

// Takes a finished bitmap from the caller, so no path is resolved and the shared work image is
// left alone. The width and height are stored as given; a -1 is not looked up in the header here.
int MenuScreen::LoadBackgroundFromBitmap(const uint8_t* bmp, size_t size, int x, int y, int w, int h) {
    if (!g_SceneRenderer || !bmp) return 0;
    m_backgroundX = x;
    m_backgroundY = y;
    m_backgroundWidth = w;
    m_backgroundHeight = h;
    m_background.LoadBmp(g_Device, bmp, size);
    m_background.SetPosition(x, y);
    m_background.m_colour = OPAQUE_WHITE;
    return 1;
}

void MenuScreen::BlitOntoBackground(const char* name, const int32_t* records, int count) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || !name || !records || count <= 0) return;
    char path[260];
    PicturePathOf(path, name);
    // The whole picture is cut once, and all the records are then served from that one work image.
    int masked = CutImageRect(r, path, 0, 0, -1, -1);
    m_background.BlitImageRects(r->m_workImage.get(), IMAGE_BUFFER_SIZE, records, count, masked != 0);
}

void MenuScreen::SetExtraPicture(int slot, const char* name, int x, int y, int w, int h, int sourceX,
                                 int sourceY) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || !name || slot < 0 || slot >= MENU_EXTRA_PICTURES) return;
    char path[260];
    PicturePathOf(path, name);
    // The cut comes before the choice between reuse and replacement, as both paths below read
    // their pixels from the work image.
    int masked = CutImageRect(r, path, sourceX, sourceY, w, h);
    Picture*& picture = m_extraPictures[slot];
    int tw = 0, th = 0;
    ChooseTextureSize(w, h, &tw, &th);
    // A picture whose texture already has the size needed for w x h keeps that texture and only
    // gets new pixels and a new position. Its colour is left as it was; only a newly made picture
    // is set to opaque white.
    if (picture && picture->m_texture && picture->m_header.textureWidth == tw &&
        picture->m_header.textureHeight == th) {
        picture->LoadPixels(r->m_workImage.get(), IMAGE_BUFFER_SIZE, masked != 0);
        picture->SetPosition(x, y);
        return;
    }
    // The texture size differs or the slot is empty. Deleting a null pointer does nothing, so both
    // cases share this path.
    delete picture;
    picture = new Picture;
    picture->LoadNamedImage(g_Device, "", r->m_workImage.get(), IMAGE_BUFFER_SIZE, x, y, 0, 0, masked);
    picture->SetPosition(x, y);
    picture->SetColour(OPAQUE_WHITE);
}

// Works by colour alone: 0 hides and opaque white shows, with nothing released or reloaded. It
// covers the background and the extra pictures; the item widgets and the text layer are not
// touched.
void MenuScreen::SetVisible(int flag) {
    uint32_t colour = flag ? OPAQUE_WHITE : 0;
    m_background.m_colour = colour;
    for (Picture* picture : m_extraPictures)
        if (picture) picture->SetColour(colour);
}

// --- Building the items.

int MenuScreen::BuildItems(const char* partsName, int count, const MenuItemRect* rects,
                           const MenuItemSources* sources, const int32_t* types, const MenuItemGroup* groups,
                           int groupCount) {
    // Without text runs the captions are made in whatever text style the renderer has at that
    // moment, with offsets of 0.
    return Build(partsName, count, rects, sources, types, groups, groupCount, nullptr, nullptr);
}

int MenuScreen::BuildItemsWithCaptions(const char* partsName, int count, const MenuItemRect* rects,
                                       const MenuItemSources* sources, const int32_t* types,
                                       const MenuItemGroup* groups, int groupCount, const TextRun& normal,
                                       const TextRun& lit) {
    return Build(partsName, count, rects, sources, types, groups, groupCount, &normal, &lit);
}

int MenuScreen::Build(const char* partsName, int count, const MenuItemRect* rects,
                      const MenuItemSources* sources, const int32_t* types, const MenuItemGroup* groups,
                      int groupCount, const TextRun* normal, const TextRun* lit) {
    SceneRenderer* r = g_SceneRenderer;
    // Without a renderer the call ends before anything is changed, so the items of an earlier
    // build stay in place.
    if (!r) return 0;
    m_currentItem = m_secondItem = -1;
    // A bad count or a missing table gives an empty screen instead of a failure; the old items are
    // still replaced and the result is 0.
    if (count < 0 || count > MAX_ITEMS || (count > 0 && (!rects || !sources || !types))) count = 0;
    if (m_items) {
        for (int i = 0; i < m_itemCount; ++i) DeleteWidget(m_items[i]);
        delete[] m_items;
    }
    // At least one element is allocated even for zero items. m_items is then not null, and Draw,
    // which gives up on a null m_items, still paints the background. The trailing parentheses zero
    // the new items, so widgets start as null and values, group sizes and leaders as 0.
    m_items = new MenuItem[count > 0 ? count : 1]();
    m_itemCount = count;
    // A drag in progress refers to an index in the old array and must not carry over to the new
    // one.
    m_capturedItem = -1;
    if (!groups) groupCount = 0;
    char path[260];
    PicturePathOf(path, partsName);
    // One pointer serves the whole loop, but each CutImageRect replaces what it points at. Every
    // cut therefore has to be followed by its own SetImage or Init before the next one.
    const uint8_t* work = r->m_workImage.get();
    int scrollOrdinal = 0, textOrdinal = 0, nextGroup = 0, leader = 0;
    for (int i = 0; i < count; ++i) {
        MenuItem& item = m_items[i];
        const MenuItemRect& rect = rects[i];
        const MenuItemSources& source = sources[i];
        item.x = rect.x;
        item.y = rect.y;
        item.width = rect.w;
        item.height = rect.h;
        item.type = types[i];
        switch (item.type) {
            case ITEM_PUSH_BUTTON:
            case ITEM_RADIO_BUTTON: {
                auto* button = new ButtonWidget;
                item.widget = button;
                if (HasSize(source.w, source.h)) {
                    int kind = CutImageRect(r, path, source.x, source.y, source.w, source.h);
                    button->SetImage(0, work, IMAGE_BUFFER_SIZE, rect.x, rect.y, source.w, source.h, kind);
                } else {
                    button->m_hasImage = 0;
                }
                // The second picture is optional; a w2 of 0 leaves the button with its first
                // picture only.
                if (source.w2 != 0) {
                    int kind = CutImageRect(r, path, source.x2, source.y2, source.w2, source.h2);
                    button->SetImage(1, work, IMAGE_BUFFER_SIZE, rect.x, rect.y, source.w2, source.h2, kind);
                }
                break;
            }
            case ITEM_SLIDER: {
                auto* slider = new SliderWidget;
                item.widget = slider;
                slider->Init(rect.x, rect.y, 16, 16, rect.w, rect.h);
                break;
            }
            case ITEM_SCROLL_BAR: {
                auto* bar = new ScrollBarWidget;
                item.widget = bar;
                // The n-th scroll bar in table order takes the n-th thumb length, so
                // SetScrollThumbLengths has to run before the build. Bars beyond the stored
                // lengths get 0.
                int length = scrollOrdinal < MENU_SCROLL_THUMBS ? m_scrollThumbLengths[scrollOrdinal] : 0;
                bar->Init(rect.x, rect.y, 24, length, rect.w, rect.h);
                bar->m_ordinal = scrollOrdinal++;
                break;
            }
            case ITEM_TEXT_BUTTON: {
                auto* button = new TextButtonWidget;
                item.widget = button;
                button->m_ordinal = textOrdinal;
                const char* caption = textOrdinal < CHOICE_TEXT_COUNT ? g_ChoiceTexts[textOrdinal] : "";
                char text[CHOICE_TEXT_SIZE + 1];
                // Copies the whole fixed-size text slot, which may be filled to its last byte; the
                // terminator written after it closes the string in that case. When there are more
                // buttons than texts, only the single zero byte of the empty caption is copied,
                // since reading more would run past it.
                std::memcpy(text, caption, textOrdinal < CHOICE_TEXT_COUNT ? CHOICE_TEXT_SIZE : 1);
                text[CHOICE_TEXT_SIZE] = '\0';
                int horizontal = normal ? normal->spare[1] : 0, vertical = normal ? normal->spare[2] : 0;
                // The text style is state of the renderer, so it has to be set before the SetImage
                // call that takes the caption.
                if (normal)
                    r->SetTextStyle(normal->face, normal->size, normal->weight, normal->colour,
                                    normal->shadowColour);
                int kind = HasSize(source.w, source.h)
                               ? CutImageRect(r, path, source.x, source.y, source.w, source.h)
                               : 0;
                button->SetImage(0, work, IMAGE_BUFFER_SIZE, text, rect.x, rect.y, source.w, source.h, kind,
                                 horizontal, vertical);
                // Switches the style for the second picture. The next text button sets the normal
                // style again before its first picture.
                if (lit) r->SetTextStyle(lit->face, lit->size, lit->weight, lit->colour, lit->shadowColour);
                if (source.w2 != 0) {
                    kind = CutImageRect(r, path, source.x2, source.y2, source.w2, source.h2);
                    button->SetImage(1, work, IMAGE_BUFFER_SIZE, text, rect.x, rect.y, source.w2, source.h2,
                                     kind, horizontal, vertical);
                }
                ++textOrdinal;
                break;
            }
            case ITEM_EDIT_BOX: {
                const bool cut = HasSize(source.w, source.h);
                // Without a source size nothing is cut, and the box is given a null frame image
                // below, so that it cannot pick up pixels left in the work image by an earlier
                // item.
                int kind = cut ? CutImageRect(r, path, source.x, source.y, source.w, source.h) : 0;
                if (EditBoxWidget* box = item.EditField()) {
                    if (cut) box->SetFrameImage(work, IMAGE_BUFFER_SIZE, kind);
                    box->Render();
                } else {
                    box = new EditBoxWidget;
                    item.widget = box;
                    box->Init(rect.x, rect.y, rect.w, rect.h, cut ? work : nullptr, IMAGE_BUFFER_SIZE, kind,
                              nullptr);
                }
                break;
            }
            default:
                break;
        }
        // Only the next group in the table is compared, so groups must be sorted by their first
        // item. With groups {first 2, size 3} and {first 5, size 2}, item 2 stores size 3, items 3
        // and 4 store leader 2, item 5 stores size 2 and item 6 leader 5. A nonzero size thus
        // marks the head of a group.
        if (nextGroup < groupCount && groups[nextGroup].first == i) {
            item.groupSize = groups[nextGroup].size;
            ++nextGroup;
            leader = i;
        } else {
            item.groupLeader = leader;
        }
    }
    return count;
}

void MenuScreen::SetItemImages(const char* partsName, int index, const MenuItemSources& sources) {
    SceneRenderer* r = g_SceneRenderer;
    MenuItem* item = Item(index);
    if (!r || !item) return;
    char path[260];
    PicturePathOf(path, partsName);
    // An edit box has just a frame, so only the first source rectangle counts, and an empty one
    // leaves the frame as it is.
    if (EditBoxWidget* box = item->EditField()) {
        if (!HasSize(sources.w, sources.h)) return;
        int kind = CutImageRect(r, path, sources.x, sources.y, sources.w, sources.h);
        box->SetFrameImage(r->m_workImage.get(), IMAGE_BUFFER_SIZE, kind);
        return;
    }
    // Items other than push and radio buttons end here unchanged, text buttons included.
    ButtonWidget* button = item->Button();
    if (!button) return;
    if (HasSize(sources.w, sources.h)) {
        int kind = CutImageRect(r, path, sources.x, sources.y, sources.w, sources.h);
        button->m_pictures[0].LoadPixels(r->m_workImage.get(), IMAGE_BUFFER_SIZE, kind != 0);
    } else {
        button->m_hasImage = 0;
    }
    // Pixels are loaded into the pictures made by the build. A button built with one picture does
    // not gain a second one here.
    if (HasSize(sources.w2, sources.h2) && button->m_imageCount == 2) {
        int kind = CutImageRect(r, path, sources.x2, sources.y2, sources.w2, sources.h2);
        button->m_pictures[1].LoadPixels(r->m_workImage.get(), IMAGE_BUFFER_SIZE, kind != 0);
    }
}

// The common bounds check for item numbers. It turns -1, numbers past the end and a screen already
// released into null, so callers can pass on the result of HitTest unchecked.
MenuItem* MenuScreen::Item(int index) const {
    if (!m_items || index < 0 || index >= m_itemCount) return nullptr;
    return &m_items[index];
}

void MenuScreen::MoveItem(int index, int x, int y, int w, int h) {
    MenuItem* item = Item(index);
    if (!item) return;
    item->x = x;
    item->y = y;
    item->width = w;
    item->height = h;
    // The rectangle above is what HitTest uses, for every type. Only push and radio buttons have
    // their pictures moved along with it.
    if (ButtonWidget* button = item->Button()) button->Move(x, y);
}

void MenuScreen::SetItemValue(int index, int value) {
    MenuItem* item = Item(index);
    if (!item) return;
    item->value = value;
    switch (item->type) {
        case ITEM_PUSH_BUTTON: {
            ButtonWidget* button = item->Button();
            // -1 releases a push button. Any other value makes it the current item and stores 1;
            // the value itself only picks the look. SetItemValue(3, 0) therefore leaves item 3
            // with value 1 and state 0.
            if (value == -1) {
                item->value = 0;
                if (button) button->SetState(-1);
            } else {
                m_currentItem = index;
                item->value = 1;
                if (button) {
                    button->SetShown(1);
                    button->SetState(value != 0 ? 1 : 0);
                }
            }
            break;
        }
        case ITEM_RADIO_BUTTON: {
            // The head of a group has a nonzero size and stands for itself; other members reach it
            // through their leader index.
            int first = item->groupSize != 0 ? index : item->groupLeader;
            MenuItem* head = Item(first);
            int size = head ? head->groupSize : 0;
            if (size <= 0) {
                // A radio outside any group is a group of its own.
                first = index;
                size = 1;
            }
            // Group sizes come from the caller's table, so the loop also stops at the end of the
            // array.
            for (int m = first; m < first + size && m < m_itemCount; ++m) {
                MenuItem& member = m_items[m];
                ButtonWidget* button = member.Button();
                // Choosing one radio button shows the whole group and releases the one set before.
                // In a group of items 4 to 6 with 4 set, SetItemValue(6, 1) puts item 4 back to
                // value 0 and state -1, and item 6 gets state 1 after the loop. The index itself
                // is skipped because its value is already 1 by now.
                if (value == 1) {
                    if (button) button->SetShown(1);
                    if (m != index && member.value == 1) {
                        member.value = 0;
                        if (button) button->SetState(-1);
                    }
                } else if (button) {
                    // With a value other than 1 the call shows the whole group, or hides it for
                    // -1. Only the named item loses its value; the other members keep theirs.
                    button->SetShown(value != -1 ? 1 : 0);
                }
            }
            ButtonWidget* button = item->Button();
            if (value == 1) {
                if (button) button->SetState(1);
            } else {
                item->value = 0;
                if (button) button->SetState(0);
            }
            break;
        }
        case ITEM_SLIDER:
            if (SliderWidget* slider = item->Slider()) slider->SetValue(value);
            break;
        case ITEM_SCROLL_BAR:
            if (ScrollBarWidget* bar = item->ScrollBar()) bar->SetValue(value);
            break;
        default:
            break;
    }
}

int MenuScreen::GetItemValue(int index) const {
    MenuItem* item = Item(index);
    // The -1 for a missing item is also a value a slider or scroll bar can hold, so it does not
    // prove that the item is missing.
    return item ? item->value : -1;
}

void MenuScreen::SetItemRange(int index, int min, int max) {
    MenuItem* item = Item(index);
    if (!item) return;
    if (SliderWidget* slider = item->Slider()) slider->SetRange(min, max);
    if (ScrollBarWidget* bar = item->ScrollBar()) bar->SetRange(min, max, -1);
}

void MenuScreen::SetItemEnabled(int index, int flag) {
    MenuItem* item = Item(index);
    if (!item) return;
    // A disabled button is still drawn by Draw, but HitTest passes over it.
    if (ButtonWidget* button = item->Button()) button->m_enabled = flag;
    if (TextButtonWidget* button = item->TextButton()) button->m_enabled = flag;
}

// The lengths are only stored and take effect at the next build; scroll bars that already exist
// keep theirs.
void MenuScreen::SetScrollThumbLengths(const int32_t* lengths, int count) {
    if (!lengths) return;
    for (int i = 0; i < count && i < MENU_SCROLL_THUMBS; ++i) m_scrollThumbLengths[i] = lengths[i];
}

void MenuScreen::ResetSelection() {
    m_currentItem = m_secondItem = -1;
}

void MenuScreen::RefreshTextButtons() {
    for (int i = 0; m_items && i < m_itemCount; ++i)
        if (TextButtonWidget* button = m_items[i].TextButton()) button->RefreshCaptions();
}

void MenuScreen::ClearTextButton(int index) {
    MenuItem* item = Item(index);
    if (!item) return;
    if (TextButtonWidget* button = item->TextButton()) button->ClearCaptions();
}

// --- Input.

int MenuScreen::HitTest(int x, int y) const {
    if (!m_items) return -1;
    // The first match in table order wins, so where rectangles overlap the earlier item gets the
    // click. A disabled button is skipped, which lets an item beneath it be hit instead.
    for (int i = 0; i < m_itemCount; ++i) {
        const MenuItem& item = m_items[i];
        if (const ButtonWidget* button = item.Button(); button && !button->m_enabled) continue;
        if (const TextButtonWidget* button = item.TextButton(); button && !button->m_enabled) continue;
        // In 64 bits: a rectangle from a damaged script may lie anywhere in the int range.
        const int64_t left = int64_t{item.x} + g_LetterboxOffsetX, top = int64_t{item.y} + g_LetterboxOffsetY;
        // The left and top edges belong to the item, the right and bottom ones do not. An item at
        // x 10 and 20 wide, with a letterbox offset of 5, is hit from x 15 to 34. A width or
        // height of 0 or less is never hit.
        if (x >= left && x - left < item.width && y >= top && y - top < item.height) return i;
    }
    return -1;
}

void MenuScreen::OnMouseDown(int x, int y) {
    // A press outside all items sets the current item to -1.
    m_currentItem = HitTest(x, y);
    MenuItem* item = Item(m_currentItem);
    if (!item) return;
    // Only a press on the knob or thumb starts a drag. A press elsewhere on the bar captures
    // nothing and is dealt with when the button is released.
    if (SliderWidget* slider = item->Slider(); slider && slider->HitKnob(x, y))
        m_capturedItem = m_currentItem;
    if (ScrollBarWidget* bar = item->ScrollBar(); bar && bar->HitThumb(x, y)) m_capturedItem = m_currentItem;
}

int MenuScreen::OnMouseMove(int keys, int x, int y) {
    (void)keys;
    if (!m_items || m_busy) return 0;
    // The redraws below run with the flag set, so a mouse move that arrives during one returns at
    // once instead of nesting. Each path out from here has to clear it again.
    m_busy = 1;
    // During a drag the captured item keeps following the cursor even when the cursor leaves its
    // rectangle. Sliders follow x, scroll bars y.
    if (MenuItem* captured = Item(m_capturedItem)) {
        m_currentItem = m_capturedItem;
        if (SliderWidget* slider = captured->Slider()) captured->value = slider->Drag(x);
        if (ScrollBarWidget* bar = captured->ScrollBar()) captured->value = bar->Drag(y);
        RedrawScreen();
        m_busy = 0;
        return m_capturedItem;
    }
    int h = HitTest(x, y);
    // Redraws only when the item under the cursor changes, including a change to none, which takes
    // the highlight away.
    if (h != m_currentItem) {
        m_currentItem = h;
        RedrawScreenHighlight(this, h, 0);
    }
    m_busy = 0;
    return -1;
}

int MenuScreen::OnMouseUp(int x, int y) {
    if (!m_items) return -1;
    // Brings the highlight or the drag up to the point of release, which may differ from the last
    // reported move.
    OnMouseMove(0, x, y);
    if (m_capturedItem != -1) {
        int index = m_capturedItem;
        m_currentItem = index;
        // The capture ends before the final value is taken. The captured item is the answer even
        // if the cursor is over another item by now.
        m_capturedItem = -1;
        MenuItem* item = Item(index);
        if (item) {
            if (SliderWidget* slider = item->Slider()) item->value = slider->Click(x, y);
            if (ScrollBarWidget* bar = item->ScrollBar()) item->value = bar->Click(x, y);
        }
        return index;
    }
    int h = HitTest(x, y);
    MenuItem* item = Item(h);
    if (!item) return -1;
    switch (item->type) {
        case ITEM_PUSH_BUTTON:
        case ITEM_HOT_AREA:
        case ITEM_TEXT_BUTTON:
            m_currentItem = h;
            return h;
        case ITEM_RADIO_BUTTON:
            // A radio button that is already set answers -1, so clicking it again does not count
            // as a new choice.
            if (item->value != 0) return -1;
            m_currentItem = h;
            SetItemValue(h, 1);
            return h;
        case ITEM_SLIDER:
            if (SliderWidget* slider = item->Slider()) item->value = slider->Click(x, y);
            return h;
        case ITEM_SCROLL_BAR:
            if (ScrollBarWidget* bar = item->ScrollBar()) item->value = bar->Click(x, y);
            return h;
        case ITEM_EDIT_BOX:
            // The click only records which box has the focus. It answers -1, so the caller sees no
            // chosen item.
            if (EditBoxWidget* box = item->EditField()) g_FocusedEditBox = box;
            return -1;
        default:
            return -1;
    }
}

int MenuScreen::OnMouseUpButtonsOnly(int x, int y) {
    // The full release handling runs first, so a radio button, slider or scroll bar still changes;
    // only its number is held back from the caller.
    int h = OnMouseUp(x, y);
    MenuItem* item = Item(h);
    if (!item || (item->type != ITEM_PUSH_BUTTON && item->type != ITEM_TEXT_BUTTON)) return -1;
    return h;
}

// --- Drawing.

void MenuScreen::Draw(int lit, int state) {
    // A lit of -1 draws everything without a highlight. A lit past the last item draws nothing at
    // all, not even the background.
    if (!m_items || lit >= m_itemCount) return;
    // Painted from back to front: background, extra pictures, text layer, then the items in table
    // order, so later items cover earlier ones.
    m_background.Draw(g_Device);
    for (Picture* picture : m_extraPictures)
        if (picture) picture->Draw(g_Device);
    if (m_textLayer) m_textLayer->Draw();
    for (int i = 0; i < m_itemCount; ++i) {
        MenuItem& item = m_items[i];
        switch (item.type) {
            case ITEM_PUSH_BUTTON:
            case ITEM_RADIO_BUTTON:
                if (ButtonWidget* button = item.Button()) {
                    if (i == lit)
                        button->DrawLit(state);
                    else
                        button->Draw();
                }
                break;
            case ITEM_SLIDER:
                if (SliderWidget* slider = item.Slider()) slider->Draw();
                break;
            case ITEM_SCROLL_BAR:
                if (ScrollBarWidget* bar = item.ScrollBar()) bar->Draw();
                break;
            case ITEM_TEXT_BUTTON:
                // Text buttons know only lit or not lit; the state argument reaches push and radio
                // buttons alone.
                if (TextButtonWidget* button = item.TextButton()) button->DrawLit(i == lit ? 1 : 0);
                break;
            case ITEM_EDIT_BOX:
                if (EditBoxWidget* box = item.EditField()) box->Draw();
                break;
            default:
                break;
        }
    }
}

// --- Edit boxes, counted among the type-8 items in table order.

EditBoxWidget* MenuScreen::EditBoxAt(int n) const {
    if (!m_items || n < 0) return nullptr;
    for (int i = 0; i < m_itemCount; ++i) {
        if (m_items[i].type != ITEM_EDIT_BOX) continue;
        // Compares before counting down. For the types button, edit box, slider, edit box and n =
        // 1, the first edit box lowers n to 0 and the second is returned.
        if (n-- == 0) return m_items[i].EditField();
    }
    return nullptr;
}

void MenuScreen::GetEditText(int n, char* buffer, size_t size, int* caret) const {
    // The outputs are cleared first, so a number without a box yields an empty text and caret 0
    // instead of leftovers.
    if (buffer && size) buffer[0] = '\0';
    if (caret) *caret = 0;
    if (EditBoxWidget* box = EditBoxAt(n)) box->GetText(buffer, size, caret);
}

void MenuScreen::SetEditText(int n, const char* text, int caret) {
    // Drops the focus only; the input method and the tick phase stay as they are, unlike with
    // FocusEditBox(-1).
    if (n == -1) {
        g_FocusedEditBox = nullptr;
        return;
    }
    if (EditBoxWidget* box = EditBoxAt(n)) box->SetText(text, caret);
}

void MenuScreen::FocusEditBox(int n) {
    // Undoes everything that taking the focus sets up: the pointer, the open input method and the
    // tick phase.
    if (n == -1) {
        g_FocusedEditBox = nullptr;
        plat::ImmSetOpenStatus(g_ImeContext, false);
        SetTickPhase(1, 0, 0);
        return;
    }
    EditBoxWidget* box = EditBoxAt(n);
    // An unknown number changes nothing, so a box that already has the focus keeps it.
    if (!box) return;
    g_FocusedEditBox = box;
    // Places the composition window at the caret before the input method is opened.
    box->MoveCompositionWindow(box->m_caret);
    plat::ImmSetOpenStatus(g_ImeContext, true);
    // The tick keeps the music serviced while the player types.
    SetTickPhase(0, 9, 100);
}

void MenuScreen::SetEditLimits(int n, int textBytes, int compositionBytes) {
    if (EditBoxWidget* box = EditBoxAt(n)) box->SetLimits(textBytes, compositionBytes);
}

void MenuScreen::SetEditStyle(int n, int fontSize, const uint32_t colours[4]) {
    if (EditBoxWidget* box = EditBoxAt(n)) box->SetStyle(fontSize, colours);
}
