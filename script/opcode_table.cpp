// The table of every scenario opcode with the layout of its inline operands (see opcode_table.h).
// Operands are listed in the order the handler reads them; a handler that waits and is re-entered
// reads the rest of them on re-entry, but the bytes in the script are the same either way.
#include "script/opcode_table.h"

namespace {
using F = OpcodeFamily;
}

const OpcodeInfo OPCODE_TABLE[OPCODE_COUNT] = {
    {0, "undefined_0", F::Stop, "", false},  // 0: no handler; stops the script
    {1, "clear_scene", F::Picture, "w", false},  // 1: w k; 1 hides the frame and shows BLACK, 2 clears the page and hides the frame, else nothing
    {2, "undefined_2", F::Stop, "", false},  // 2: no handler; stops the script
    {3, "undefined_3", F::Stop, "", false},  // 3: no handler; stops the script
    {4, "undefined_4", F::Stop, "", false},  // 4: no handler; stops the script
    {5, "play_movie", F::Sound, "swww", false},  // 5: s name, w a, w b, w skip delay; read on re-entry: all four when the first entry switched the display mode and waited 500 ms
    {6, "reset_backlog", F::Message, "", false},  // 6: empties the backlog
    {7, "set_backlog_recording", F::Message, "w", false},  // 7: w on; backlog recording on (non-zero) or off
    {8, "ignored_8", F::Settings, "www", false},  // 8: three words read, no effect
    {9, "wait_cd_audio", F::Sound, "wv", false},  // 9: w kind, v result; read and ignored (the CD audio it waited for is never played)
    {10, "ignored_10", F::Settings, "w", false},  // 10: one word read, no effect
    {11, "ignored_11", F::Settings, "w", false},  // 11: one word read, no effect
    {12, "get_viewer_picture_empty", F::Variables, "v", false},  // 12: v out := 1 when no viewer picture name is set, else 0
    {13, "clear_rewind_history", F::Rewind, "", false},  // 13: clears the whole rewind history; no operands are named for it
    {14, "set_replay_text_colours", F::Message, "*6(w)", false},  // 14: w a1, b1, c1, a2, b2, c2; text and shadow colour used while replaying (low bytes as r, g, b)
    {15, "open_system_options", F::Screen, "", false},  // 15: opens the system option page and waits (mode 22); re-entered after it closes
    {16, "show_overlay_band", F::Picture, "sw", false},  // 16: s name (at most 18 bytes), w direction; overlay band at y 150, height 300
    {17, "show_overlay_layer", F::Picture, "swww", false},  // 17: s name (at most 18 bytes), w direction, w y, w height
    {18, "get_input_code", F::Variables, "v", false},  // 18: v out := input code; restart reason := its low byte
    {19, "set_seen_recording_off", F::Settings, "w", false},  // 19: w; while non-zero, shown pictures are not marked seen
    {20, "set_value_20", F::Settings, "w", false},  // 20: w; a value kept only for the save record
    {21, "play_bgm", F::Sound, "www", false},  // 21: w n, w loops (255 endless), w wait
    {22, "wait_bgm_end", F::Sound, "w", false},  // 22: w kind; waits in 200 ms steps while music plays
    {23, "play_bgm_ramp_in", F::Sound, "www", false},  // 23: w n, w loops, w wait; starts quiet, then a quick ramp or a fade finished by the next transition
    {24, "fade_out_bgm_quick", F::Sound, "", false},  // 24: quick ramp down and stop, or a fade-out finished by the next transition
    {25, "play_bgm_fade_in", F::Sound, "wwww", false},  // 25: w n, w loops, w wait, w fade (tenths of a second)
    {26, "fade_out_bgm", F::Sound, "w", false},  // 26: w fade; fade out and stop
    {27, "change_bgm", F::Sound, "wwwww", false},  // 27: w n, w loops, w wait, w fade out, w fade in; fade out, then start n
    {28, "set_transition_time", F::Settings, "w", false},  // 28: w t; 255 puts the saved time back
    {29, "undefined_29", F::Stop, "", false},  // 29: no handler; stops the script
    {30, "undefined_30", F::Stop, "", false},  // 30: no handler; stops the script
    {31, "confirm_quit", F::Screen, "", false},  // 31: asks the quit question and waits (mode 2); No continues after it
    {32, "run_cross_fade", F::Picture, "wwwwwwv", false},  // 32: w x, w y, w width, w height, w time, w cut, v result
    {33, "fade_to_black_rect", F::Picture, "*7(w)", false},  // 33: w x, w y, w width, w height, w time, w cut, w (not used); shows BLACK
    {34, "permit_system_menu", F::Settings, "w", false},  // 34: w; restart, menu, save, load, quick save/load and quit allowed
    {35, "ignored_35", F::Settings, "*6(w)", false},  // 35: six words read, no effect
    {36, "set_message_font", F::Message, "www", false},  // 36: w face, w size, w weight (at most 900)
    {37, "show_two_pictures", F::Picture, "sswwww", false},  // 37: s name, s rule, w time, w cut, w a, w b (b not used)
    {38, "set_message_id", F::Message, "w", false},  // 38: w id; marks the previous message read, then starts message id
    {39, "undefined_39", F::Stop, "", false},  // 39: no handler; stops the script
    {40, "restart_game", F::Screen, "w", false},  // 40: w reason; restarts the game from the scenario start
    {41, "call", F::Flow, "d", false},  // 41: d offset; call. While replaying the offset comes from the record and the dword is not read (a record of another type leaves the cursor on it)
    {42, "goto", F::Flow, "d", false},  // 42: d offset
    {43, "show_background", F::Picture, "sddwwwwv", false},  // 43: s name, d x, d y, w width, w height, w time (255 = -1), w cut, v result
    {44, "show_background_dimmed", F::Picture, "sddwwwwv", false},  // 44: as 43, shown halved; the scene counts as dimmed afterwards
    {45, "arrange_release_overlay", F::Picture, "swwww", false},  // 45: s name, four words not used; arranges characters, releases the overlay
    {46, "crossfade_background", F::Picture, "swwv", false},  // 46: s name, w time (255 = -1), w cut, v result
    {47, "crossfade_background_character", F::Picture, "sswwv", false},  // 47: s background, s character, w time (255 = -1), w cut, v result
    {48, "crossfade_background_b", F::Picture, "swwv", false},  // 48: as 46 with the cross-fade's second flag set
    {49, "crossfade_background_character_b", F::Picture, "sswwv", false},  // 49: as 47, always by cross-fade
    {50, "mask_transition", F::Picture, "sswwwww", false},  // 50: s name, s rule, w time, w cut, w a, w b, w c
    {51, "show_full_screen_picture", F::Picture, "s*6(w)wwv", false},  // 51: s name, w a1-a6, w time (255 = -1), w c, v result
    {52, "show_scene_characters", F::Picture, "sssswwwwwv", false},  // 52: s left, s centre, s right, s background, w z0, w z1, w z2, w time (255 = -1), w time2, v result
    {53, "show_centre_character", F::Picture, "swwv", false},  // 53: s character, w time (255 = -1), w cut, v result
    {54, "show_background_character", F::Picture, "sswwv", false},  // 54: s background, s character, w time (255 = -1), w cut, v result
    {55, "query_background", F::Picture, "s*8(w)v", false},  // 55: s name, eight words not used, v result (set to 0)
    {56, "prepare_background_wait", F::Picture, "swwwv", false},  // 56: s name, w variant, w time, w cut, v result
    {57, "prepare_background_character_wait", F::Picture, "sswwwv", false},  // 57: s background, s character, w variant, w time, w cut, v result
    {58, "query_two_pictures", F::Picture, "sswwwv", false},  // 58: s name, s name2, three words not used, v result (set to 0)
    {59, "prepare_background_wait_ex", F::Picture, "s*10(w)v", false},  // 59: s name, w byte39, w variant, w x, w y, w width, w height, w word6, w word7, w time, w cut, v result
    {60, "prepare_background_character_wait_ex", F::Picture, "ss*10(w)v", false},  // 60: s background, s character, then the ten words and the result of 59
    {61, "timed_effect_wait", F::Picture, "*10(w)v", false},  // 61: w byte39, w variant, w x, w y, w width, w height, w word6, w word7, w time, w cut, v result
    {62, "set_scene_dimmed", F::Message, "w", false},  // 62: w n; hides the frame, dims the scene (n, less 10 above 10); while replaying, may end the replay at an open choice
    {63, "get_ending_flag", F::Variables, "wv", false},  // 63: w n (1-based), v out := 1 when ending n was reached
    {64, "set_ending_flag", F::Variables, "w", false},  // 64: w n; marks ending n reached and rewrites the picture flag file
    {65, "conditional", F::Flow, "c", false},  // 65: c; the word ending the list is NOT consumed by 65: it is the opcode of the next 6-byte instruction (41, 42 or 66 and its dword), which 65 steps over when the condition is true and which runs as the next instruction when it is false
    {66, "goto_b", F::Flow, "d", false},  // 66: d offset; the same as 42
    {67, "count_message_id", F::Message, "w", false},  // 67: w id; as 38, and counts the message id
    {68, "read_message_counter", F::Variables, "wv", false},  // 68: w id, v out := counter id (id 0 clears every counter, out := 100)
    {69, "open_load_screen", F::Screen, "", false},  // 69: opens the load screen and waits (mode 1)
    {70, "permit_load", F::Settings, "w", false},  // 70: w; loading allowed
    {71, "clear_pending_opcode", F::Screen, "", false},  // 71: pending opcode := 0
    {72, "set_values_72", F::Settings, "ww", false},  // 72: w a, w b; kept (a and 2 x b) only for the save record
    {73, "get_restart_reason", F::Variables, "wv", false},  // 73: w clear, v out := restart reason
    {74, "enable_menu_bar", F::Settings, "w", false},  // 74: w on; enables or greys the menu bar
    {75, "permit_hide_window", F::Settings, "w", false},  // 75: w; hiding the message window allowed
    {76, "clear_message_lines", F::Message, "", false},  // 76: empties the four page lines
    {77, "restore_text_speed", F::Message, "", false},  // 77: effect state := 0, puts a held text speed back
    {78, "restore_text_speed_b", F::Message, "", false},  // 78: the same as 77
    {79, "undefined_79", F::Stop, "", false},  // 79: no handler; stops the script
    {80, "message", F::Message, "#w(s)", true},  // 80: w count, then count items, each a string; an item whose first byte is 'V' or 'v' is followed by w voice-archive index and d voice offset. Read on re-entry: the items after the page that waited (the count only on the first entry)
    {81, "choice_texts", F::Message, "#w(s)", false},  // 81: w n, n strings (choice texts, backlog recorded)
    {82, "choice_texts_plain", F::Message, "#w(s)", false},  // 82: w n, n strings (choice texts, no backlog, no item flags)
    {83, "undefined_83", F::Stop, "", false},  // 83: no handler; stops the script
    {84, "undefined_84", F::Stop, "", false},  // 84: no handler; stops the script
    {85, "undefined_85", F::Stop, "", false},  // 85: no handler; stops the script
    {86, "play_bgm_b", F::Sound, "www", false},  // 86: w n, w loops, w wait; the same as 21
    {87, "undefined_87", F::Stop, "", false},  // 87: no handler; stops the script
    {88, "set_bgm_switch", F::Sound, "w", false},  // 88: w mode; 255 puts the saved switch back
    {89, "poll_mouse", F::Screen, "v", false},  // 89: v := 1 when a mouse message other than a move was waiting
    {90, "message_end", F::Message, "", false},  // 90: end of a message without a click-wait item; waits for a click unless skipping
    {91, "nop_91", F::Nop, "", false},  // 91: does nothing
    {92, "wait_click_or_command", F::Screen, "", false},  // 92: waits for a click or a menu command (mode 2)
    {93, "undefined_93", F::Stop, "", false},  // 93: no handler; stops the script
    {94, "set_speaker_voice_state", F::Settings, "ww", false},  // 94: w n (speaker 0-6), w v (name state)
    {95, "nop_95", F::Nop, "", false},  // 95: does nothing
    {96, "undefined_96", F::Stop, "", false},  // 96: no handler; stops the script
    {97, "set_value_97", F::Settings, "w", false},  // 97: w; stored, not saved, not used
    {98, "draw_text_at", F::Message, "wwws", false},  // 98: w (not used), w x, w y, s text; one line at a given place
    {99, "random", F::Variables, "wv", false},  // 99: w n, v out := 1 + random 0..n-1 (as a signed byte)
    {100, "nop_100", F::Nop, "", false},  // 100: does nothing
    {101, "permit_save", F::Settings, "w", false},  // 101: w; saving allowed
    {102, "set_save_caption", F::Settings, "s", false},  // 102: s caption (at most 127 bytes)
    {103, "music_gallery", F::Screen, "v", false},  // 103: v result; waits (mode 4); read on re-entry: v
    {104, "picture_gallery", F::Screen, "vv", false},  // 104: v page, v result; waits (mode 5); read on re-entry: the result v
    {105, "next_gallery_picture", F::Screen, "v", false},  // 105: v := 1 when a further seen picture of the chosen group is shown, else 0
    {106, "picture_viewer_panel", F::Screen, "v", false},  // 106: v result; the viewer panel or an automatic advance (mode 27); read on re-entry: v
    {107, "get_viewer_return_value", F::Variables, "v", false},  // 107: v out := the value the picture gallery left behind
    {108, "nop_108", F::Nop, "", false},  // 108: does nothing
    {109, "scene_gallery", F::Screen, "vv", false},  // 109: v page, v result; waits (mode 7); read on re-entry: the result v
    {110, "title_menu", F::Screen, "v", false},  // 110: v result (item 1-5); waits (mode 8); read on re-entry: v
    {111, "nop_111", F::Nop, "", false},  // 111: does nothing
    {112, "choice_with_flags", F::Screen, "*6(w)v", false},  // 112: w f1-f6 (item flags), v result; waits (mode 10); read on re-entry: v (all read at once while replaying)
    {113, "choice_with_flags_b", F::Screen, "*6(w)v", false},  // 113: w f1-f6 (item flags), v result; as 112 but waits in mode 11; read on re-entry: v (all read at once while replaying)
    {114, "nop_114", F::Nop, "", false},  // 114: does nothing
    {115, "undefined_115", F::Stop, "", false},  // 115: no handler; stops the script
    {116, "nop_116", F::Nop, "", false},  // 116: does nothing
    {117, "nop_117", F::Nop, "", false},  // 117: does nothing
    {118, "nop_118", F::Nop, "", false},  // 118: does nothing
    {119, "set_gallery_rows", F::Settings, "wwwww", false},  // 119: w page (1 or 2), w r1, w r2, w r3, w r4 (used cells per row)
    {120, "set_background_position", F::Settings, "dd", false},  // 120: d x, d y
    {121, "set_character_position", F::Picture, "wd", false},  // 121: w n (position 1-5), d x (stored as x - 400)
    {122, "set_window_button_1", F::Settings, "wwwwww", false},  // 122: w x, w y, w width, w height, w, w (the last two stored, not used); button 1 (lock the bar)
    {123, "set_window_button_2", F::Settings, "wwwwww", false},  // 123: as 122; button 2 (backlog)
    {124, "set_window_button_3", F::Settings, "wwwwww", false},  // 124: as 122; button 3 (auto)
    {125, "set_window_button_4", F::Settings, "wwwwww", false},  // 125: as 122; button 4 (skip)
    {126, "set_window_button_5", F::Settings, "wwwwww", false},  // 126: as 122; button 5 (system options)
    {127, "set_window_button_6", F::Settings, "wwwwww", false},  // 127: as 122; button 6 (hide the window)
    {128, "set_window_button_7", F::Settings, "wwwwww", false},  // 128: as 122; button 7 (save)
    {129, "set_window_button_8", F::Settings, "wwwwww", false},  // 129: as 122; button 8 (load)
    {130, "set_window_button_9", F::Settings, "wwwwww", false},  // 130: as 122; button 9 (quick save)
    {131, "set_window_button_10", F::Settings, "wwwwww", false},  // 131: as 122; button 10 (quick load)
    {132, "set_choice_layout", F::Settings, "*8(w)", false},  // 132: w x, w top, w width, w height, w pitch, w (kept), w font size, w font weight
    {133, "undefined_133", F::Stop, "", false},  // 133: no handler; stops the script
    {134, "set_title_menu_layout", F::Settings, "ss*7(w)", false},  // 134: s background, s parts (at most 259 bytes each), w music, w count (at most 5), w x, w y, w width, w height, w pitch
    {135, "ignored_135", F::Settings, "*11(w)", false},  // 135: eleven words read, no effect
    {136, "set_gallery_layout", F::Settings, "*8(w)", false},  // 136: w grid x, w grid y, w cell width, w cell height, w column pitch, w row pitch, w scene sheet top, w picture sheet top
    {137, "ignored_137", F::Settings, "*6(w)", false},  // 137: six words read, no effect
    {138, "ignored_138", F::Settings, "*6(w)", false},  // 138: six words read, no effect
    {139, "ignored_139", F::Settings, "*6(w)", false},  // 139: six words read, no effect
    {140, "undefined_140", F::Stop, "", false},  // 140: no handler; stops the script
    {141, "set_test_voice", F::Settings, "wwwd", false},  // 141: w speaker (0-4), w entry (0-2), w voice-archive index, d offset
    {142, "set_value_142", F::Settings, "w", false},  // 142: w; kept only for the save record
    {143, "stop_skip_mode", F::Message, "w", false},  // 143: w mode; 0 stops skip or auto, 1 stops skip only
    {144, "set_skip_allowed", F::Message, "w", false},  // 144: w value
    {145, "set_se_switch", F::Sound, "w", false},  // 145: w off; 255 puts the saved switch back
    {146, "credits_roll", F::Screen, "www", false},  // 146: w music, w loops, w scroll period; runs the credits roll inside the opcode (mode 15)
    {147, "set_credits_slide", F::Screen, "wsww", false},  // 147: w i, s name (at most 27 bytes), w start, w end; i = 255 resets, the other three still read
    {148, "set_credits_voice_cue", F::Screen, "wwwd", false},  // 148: w i, w time (tenths), w voice-archive index, d offset; i = 0 first resets the cues
    {149, "nop_149", F::Nop, "", false},  // 149: does nothing
    {150, "return", F::Flow, "", false},  // 150: return from a call (nothing at depth 0)
    {151, "add_var", F::Variables, "vx", false},  // 151: v += x (mod 65536)
    {152, "sub_var", F::Variables, "vx", false},  // 152: v -= x, 0 when it would go below 0
    {153, "nop_153", F::Nop, "", false},  // 153: does nothing (no operands)
    {154, "div_var", F::Variables, "vx", false},  // 154: v /= x
    {155, "mul_var", F::Variables, "vx", false},  // 155: v *= x (mod 65536)
    {156, "mod_var", F::Variables, "vx", false},  // 156: v %= x
    {157, "set_var", F::Variables, "vx", false},  // 157: v := x (also while replaying)
    {158, "random_chance", F::Variables, "vv", false},  // 158: v chance (percent), v out := 1 or 0
    {159, "find_max_var", F::Variables, "vwvv", false},  // 159: v first, w count, v place, v max
    {160, "find_top_two_vars", F::Variables, "vwvv", false},  // 160: v first, w count, v place1, v place2
    {161, "computed_jump", F::Flow, "v#w(d)", false},  // 161: v selector, w count, count dword offsets; selector 0 goes on after them, k jumps to offset k
    {162, "computed_jump_b", F::Flow, "v#w(d)", false},  // 162: the same as 161
    {163, "system_voice", F::Sound, "wvv", false},  // 163: w kind, v a (not used), v b; kind 0 plays, others install and leave for a click
    {164, "set_picture_effects", F::Picture, "s", false},  // 164: s effect channel list; re-applies the scene's effects
    {165, "timed_wait_bgm", F::Sound, "www", false},  // 165: w mode, w a, w b; mode non-zero sets the deadline (a x 100 ms), mode 0 waits for it
    {166, "random_event_voice", F::Sound, "w", false},  // 166: w kind
    {167, "random_no_repeat", F::Variables, "v", false},  // 167: v out := 1 to 4, never the previous value twice
    {168, "undefined_168", F::Stop, "", false},  // 168: no handler; stops the script
    {169, "wait_voice", F::Sound, "wv", false},  // 169: w kind, v result := 1 when the wait was cut short
    {170, "set_voice_switch", F::Sound, "w", false},  // 170: w off; 255 puts the saved switch back
    {171, "park_cursor_or_wait", F::Screen, "w", false},  // 171: w m; 0 parks the cursor, 99 restores it, else waits m tenths of a second
    {172, "timed_wait", F::Screen, "wwv", false},  // 172: w kind, w time (tenths), v := 1 when cut short
    {173, "hide_message_frame", F::Picture, "", false},  // 173: hides the message frame
    {174, "set_alt_window_layout", F::Settings, "w", false},  // 174: w on; alternative message-window layout
    {175, "play_se", F::Sound, "www", false},  // 175: w n, w loops, w wait; clears the effect queue first
    {176, "queue_se", F::Sound, "ww", false},  // 176: w n, w loops; up to four queued
    {177, "play_se_queue", F::Sound, "", false},  // 177: plays the effect queue from entry 0
    {178, "restore_scene_rect", F::Picture, "wwwwwwv", false},  // 178: w x, w y, w width, w height, w time, w cut, v result
    {179, "show_white_rect", F::Picture, "wwwwwwv", false},  // 179: w x, w y, w width, w height, w time, w cut, v result
    {180, "show_black", F::Picture, "", false},  // 180: BLACK background at once
    {181, "shake_screen", F::Picture, "wwww", false},  // 181: w cut, w amplitude, w time, w x
    {182, "undefined_182", F::Stop, "", false},  // 182: no handler; stops the script
    {183, "shake_screen_timed", F::Picture, "wwwwwv", false},  // 183: w axis, w amplitude, w period, w duration, w cut, v result
    {184, "undefined_184", F::Stop, "", false},  // 184: no handler; stops the script
    {185, "undefined_185", F::Stop, "", false},  // 185: no handler; stops the script
    {186, "undefined_186", F::Stop, "", false},  // 186: no handler; stops the script
    {187, "scroll_background", F::Picture, "w", false},  // 187: w n; scrolls the background, keeping the message window
    {188, "show_background_timed", F::Picture, "sw", false},  // 188: s name, w time (255 = -1)
    {189, "show_background_character_timed", F::Picture, "ssw", false},  // 189: s background, s character, w time (255 = -1)
    {190, "fade_to_black", F::Picture, "w", false},  // 190: w time
    {191, "show_background_now", F::Picture, "s", false},  // 191: s name
    {192, "show_blurred_background", F::Picture, "swwww", false},  // 192: s name, w kind, w cross size, w passes, w e
    {193, "show_blurred_background_rect", F::Picture, "s*8(w)", false},  // 193: s name, w kind, w cross size, w passes, w rx, w ry, w rw, w rh, w e
    {194, "crossfade_background_simple", F::Picture, "sw", false},  // 194: s name, w time (255 = -1)
    {195, "crossfade_background_character_simple", F::Picture, "ssw", false},  // 195: s background, s character, w time (255 = -1)
    {196, "show_centre_character_now", F::Picture, "s", false},  // 196: s character
    {197, "show_background_character_now", F::Picture, "ss", false},  // 197: s background, s character
    {198, "prepare_background", F::Picture, "sw", false},  // 198: s name, w variant
    {199, "prepare_background_character", F::Picture, "ssw", false},  // 199: s background, s character, w variant
    {200, "choice", F::Screen, "v", false},  // 200: v result; waits (mode 11); read on re-entry: v (read at once while replaying)
    {201, "choice_text_font", F::Screen, "wv", false},  // 201: w (not used, read on the first entry), v result; waits (mode 11); read on re-entry: v (both read at once while replaying)
    {202, "show_characters_1", F::Picture, "swwww", false},  // 202: s name1, w entrance1, w destination1, w time, w rearrange
    {203, "show_characters_2", F::Picture, "*2(sww)ww", false},  // 203: (s name, w entrance, w destination) x 2, w time, w rearrange
    {204, "show_characters_3", F::Picture, "*3(sww)ww", false},  // 204: (s name, w entrance, w destination) x 3, w time, w rearrange
    {205, "show_characters_fade_1", F::Picture, "swwwww", false},  // 205: s name1, w entrance1, w destination1, w fade1, w time, w rearrange
    {206, "show_characters_fade_2", F::Picture, "*2(swww)ww", false},  // 206: (s name, w entrance, w destination, w fade) x 2, w time, w rearrange
    {207, "show_characters_fade_3", F::Picture, "*3(swww)ww", false},  // 207: (s name, w entrance, w destination, w fade) x 3, w time, w rearrange
    {208, "add_characters_1", F::Picture, "swww", false},  // 208: s name1, w code1, w time, w room
    {209, "add_characters_2", F::Picture, "*2(sw)ww", false},  // 209: (s name, w code) x 2, w time, w room
    {210, "add_characters_3", F::Picture, "*3(sw)ww", false},  // 210: (s name, w code) x 3, w time, w room
    {211, "add_characters_fade_1", F::Picture, "swwww", false},  // 211: s name1, w code1, w fade1, w time, w room
    {212, "add_characters_fade_2", F::Picture, "*2(sww)ww", false},  // 212: (s name, w code, w fade) x 2, w time, w room
    {213, "add_characters_fade_3", F::Picture, "*3(sww)ww", false},  // 213: (s name, w code, w fade) x 3, w time, w room
    {214, "remove_characters_1", F::Picture, "sww", false},  // 214: s name1, w time, w rearrange
    {215, "remove_characters_2", F::Picture, "*2(s)ww", false},  // 215: s name1, s name2, w time, w rearrange
    {216, "remove_characters_3", F::Picture, "*3(s)ww", false},  // 216: s name1, s name2, s name3, w time, w rearrange; the message window is not kept
    {217, "remove_characters_fade_1", F::Picture, "swww", false},  // 217: s name1, w fade1, w time, w rearrange
    {218, "remove_characters_fade_2", F::Picture, "*2(sw)ww", false},  // 218: (s name, w fade) x 2, w time, w rearrange
    {219, "remove_characters_fade_3", F::Picture, "*3(sw)ww", false},  // 219: (s name, w fade) x 3, w time, w rearrange; the message window is not kept
    {220, "restore_scene_background", F::Picture, "sw", false},  // 220: s name, w time
    {221, "restore_scene_background_character", F::Picture, "ssw", false},  // 221: s background, s character, w time
    {222, "fade_to_white", F::Picture, "w", false},  // 222: w time
    {223, "open_help", F::Screen, "", false},  // 223: the help command
    {224, "open_web_site", F::Screen, "", false},  // 224: the web-site command
    {225, "play_animation", F::Picture, "sww", false},  // 225: s name, w frames, w rate (frames per second); clears the rewind history
    {226, "undefined_226", F::Stop, "", false},  // 226: no handler; stops the script
    {227, "undefined_227", F::Stop, "", false},  // 227: no handler; stops the script
    {228, "undefined_228", F::Stop, "", false},  // 228: no handler; stops the script
    {229, "undefined_229", F::Stop, "", false},  // 229: no handler; stops the script
    {230, "undefined_230", F::Stop, "", false},  // 230: no handler; stops the script
    {231, "undefined_231", F::Stop, "", false},  // 231: no handler; stops the script (as does every code above 231)
};
