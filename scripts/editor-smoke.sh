#!/usr/bin/env bash
# Opens the built Standalone on a virtual display and drives its window the
# way a user does (xdotool): opens the more panel, clicks the mode button,
# drags a knob, presses the mode and bypass shortcuts. After each session the
# window is closed with its close button, which saves the plug-in state, and
# the saved parameters are checked. Screenshots of the three modes, the more
# panel, the slot menu and bypass go into docs/ (or $OUT), with the window drawn at scale 2.
# A last pair of sessions runs the preset browser end to end: pick a factory
# preset, change a knob, save it as a user preset by typing its name, step
# with ">" and "<", delete it; the preset folder is checked after each step
# and the browser and the save dialog are photographed. Last, the delete and
# overwrite questions with every shortcut pressed behind them: they act on
# the preset they named, and the folder is checked byte for byte.
#
# Needs Xvfb, xdotool and ImageMagick's import (scripts/setup.sh installs them).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
APP="${APP:-$ROOT/build/Heftwerk_artefacts/Release/Standalone/Heftwerk}"
OUT="${OUT:-$ROOT/docs}"
[ -x "$APP" ] || { echo "editor-smoke: no Standalone at $APP (build Heftwerk_Standalone)"; exit 1; }

WORK="$(mktemp -d)"
export HOME="$WORK/home"   # the Standalone keeps its state in ~/.config/Heftwerk.settings
mkdir -p "$HOME" "$OUT"
XVFB_PID=""; APP_PID=""
cleanup()
{
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "editor-smoke: FAILED: $*"; exit 1; }

start_display()
{
  [ -n "$XVFB_PID" ] && { kill "$XVFB_PID"; wait "$XVFB_PID" 2>/dev/null || true; }
  Xvfb -displayfd 3 -screen 0 1800x1500x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$WORK/display")"
}

# Starts the Standalone and finds its editor on the screen: the window has a
# thin frame, then the title bar and the input-muted notice above the editor.
launch()   # scale
{
  local scale="$1"
  "$APP" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  WID=""; WIDTH=0
  for _ in $(seq 100); do
    for w in $(xdotool search --onlyvisible --name '^Heftwerk$' 2>/dev/null || true); do
      eval "$(xdotool getwindowgeometry --shell "$w")"
      [ "$WIDTH" -gt 400 ] && { WID=$w; break; }
    done
    [ -n "$WID" ] && break; sleep 0.1
  done
  [ -n "$WID" ] || fail "no window"
  sleep 1.5
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  WIN_X=$X; WIN_Y=$Y; WIN_W=$WIDTH; WIN_H=$HEIGHT
  EW=$((752 * scale)); EH=$((608 * scale))
  # The frame is as wide on every side (the window is resizable: a few pixels).
  FRAME=$(( (WIN_W - EW) / 2 ))
  [ "$FRAME" -ge 0 ] && [ "$FRAME" -le $((8 * scale)) ] && [ $((EW + 2 * FRAME)) -eq "$WIN_W" ] \
    || fail "window is $WIN_W wide, expected the editor's $EW plus its frame"
  EX=$((WIN_X + FRAME)); EY=$((WIN_Y + WIN_H - FRAME - EH))
  SCALE=$scale
  echo "editor-smoke: window $WIN_W x $WIN_H, editor $EW x $EH at $EX,$EY"
}

at() { echo $((EX + $1 * SCALE)) $((EY + $2 * SCALE)); }   # editor pixels to screen
click() { xdotool mousemove $(at "$1" "$2") click 1; sleep 0.4; }
park() { xdotool mousemove $(at 740 600); sleep 0.5; }     # away from every control
shot() { park; import -window root -crop "${EW}x${EH}+${EX}+${EY}" +repage "$OUT/$1"; echo "editor-smoke: $OUT/$1"; }

drag_up()   # x y pixels
{
  local x=$1 y=$2 n=$3
  xdotool mousemove $(at "$x" "$y") mousedown 1
  for i in $(seq 1 10); do xdotool mousemove $(at "$x" $((y - n * i / 10))); sleep 0.03; done
  xdotool mouseup 1; sleep 0.3
}

key() { xdotool key --clearmodifiers "$1"; sleep 0.4; }

# Closes the window by its close button (the title bar's right end), which
# saves the state, and waits for the process to end.
quit_and_read()
{
  xdotool mousemove $((WIN_X + WIN_W - 16 * SCALE)) $((WIN_Y + 13 * SCALE)) click 1
  for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APP_PID" 2>/dev/null && fail "the window did not close"
  wait "$APP_PID" || true; APP_PID=""
  python3 "$ROOT/scripts/smoke/read-state.py" "$HOME/.config/Heftwerk.settings" >"$WORK/state"
}

value() { sed -n "s/^$1=//p" "$WORK/state"; }
expect() { local v; v="$(value "$1")"; python3 -c "import sys; sys.exit(0 if $3 else 1)" "$v" \
             || fail "$1 is '$v', expected $2"; echo "editor-smoke: $1 = $v ($2)"; }

#------------------------------------------------------------------------------
start_display
launch 1
shot editor-heft.png
xdotool mousemove $(at 545 32) click 3; sleep 0.6     # right click on "A": the slot menu
shot editor-slot-menu.png
click 700 560                         # a click elsewhere closes it
click 625 32                          # "+": the more panel
shot editor-more-panel.png
click 624 112                         # the mode button: HEFT -> HEFTIER
click 625 32                          # "-": close the panel
sleep 0.5
shot editor-heftier.png
drag_up 272 176 100                   # TUBE up by 100 of its 500 pixels
quit_and_read
expect cleanMode "HEFTIER (1)" "float(sys.argv[1]) == 1"
expect tubeMix "about 20 % after the drag" "15 <= float(sys.argv[1]) <= 25"
expect bypassOn "off" "sys.argv[1] == '0'"

launch 1                              # the saved state comes back
click 700 560                         # keyboard focus to the editor
key m                                 # mode shortcut: HEFTIER -> CLEAN
sleep 0.5
shot editor-clean.png
key b                                 # bypass shortcut
sleep 0.5
shot editor-bypass.png
quit_and_read
expect cleanMode "CLEAN (2)" "float(sys.argv[1]) == 2"
expect bypassOn "on after the shortcut" "sys.argv[1] == '1'"
expect tubeMix "kept" "15 <= float(sys.argv[1]) <= 25"

#------------------------------------------------------------------------------
# The preset browser, end to end. The browser lists FACTORY (21 presets) then
# USER, then "Save Preset" and "Delete Current Preset"; its rows are 28 pixels
# high and the first visible one is centred 72 pixels down the editor.
PRESETS="$HOME/.config/Qorvix/HEFT/Presets"
DISPLAY_X=344; BAR_Y=32; PREV_X=189; NEXT_X=499
row_y() { echo $((72 + 28 * $1)); }
open_browser() { click $DISPLAY_X $BAR_Y; sleep 0.4; }
browser_bottom()   # scrolls the open browser to its end, where the commands are
{
  xdotool mousemove $(at 300 300)
  for _ in $(seq 12); do xdotool click 5; sleep 0.03; done
  sleep 0.4
}
user_presets() { find "$PRESETS/User" -name '*.qor' -printf '%f\n' | sort | tr '\n' '|'; }
expect_user_presets()   # the User folder holds exactly these files ("a.qor|b.qor|")
{
  [ "$(user_presets)" = "$1" ] || fail "User presets are '$(user_presets)', expected '$1'"
  [ "$(find "$PRESETS/Factory" -name '*.qor' | wc -l)" -eq 21 ] || fail "the factory folder changed"
  echo "editor-smoke: User presets '$1'"
}
file_value()   # preset file, parameter: its stored value
{
  python3 -c "import sys, xml.etree.ElementTree as E; print(next(p.get('value') for p in E.parse(sys.argv[1]).iter('PARAM') if p.get('id') == sys.argv[2]))" "$1" "$2"
}

rm -f "$HOME/.config/Heftwerk.settings"  # a fresh instance: default sound, bypass off
launch 1
[ -d "$PRESETS/Factory" ] || fail "no preset folder at $PRESETS"
expect_user_presets ""
open_browser
shot preset-browser.png
click 300 "$(row_y 14)"               # "Old Radio" (FACTORY header, Default, 666, ... )
drag_up 272 176 100                   # TUBE: the preset is now changed
open_browser
browser_bottom
click 300 "$(row_y 16)"               # "Save Preset": the name dialog, "My Preset" selected
sleep 0.4
xdotool type --delay 40 "Radio Days"
shot preset-save-dialog.png
key Return
sleep 0.5
expect_user_presets "Radio Days.qor|"
SAVED_TUBE="$(file_value "$PRESETS/User/Radio Days.qor" tubeMix)"
OLD_TUBE="$(file_value "$PRESETS/Factory/Old Radio.qor" tubeMix)"
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= float(sys.argv[2]) + 10 else 1)" "$SAVED_TUBE" "$OLD_TUBE" \
  || fail "the saved preset holds tubeMix $SAVED_TUBE, not the value dragged up from Old Radio's $OLD_TUBE"
[ "$(file_value "$PRESETS/User/Radio Days.qor" lowCutFreq)" = "$(file_value "$PRESETS/Factory/Old Radio.qor" lowCutFreq)" ] \
  || fail "the saved preset lost Old Radio's low cut"
click $NEXT_X $BAR_Y                  # ">" from the last preset wraps to the first
expect_user_presets "Radio Days.qor|"
quit_and_read
expect presetPath "Factory/Default after '>' wrapped" "sys.argv[1] == 'Factory/Default'"
expect dirtyMask "clean after loading" "sys.argv[1] == '0'"
expect tubeMix "the default's" "float(sys.argv[1]) == float('$(file_value "$PRESETS/Factory/Default.qor" tubeMix)')"

launch 1
click $PREV_X $BAR_Y                  # "<" wraps back to the user preset
open_browser
browser_bottom
click 300 "$(row_y 17)"               # "Delete Current Preset": asks first
sleep 0.4
shot preset-delete-dialog.png
expect_user_presets "Radio Days.qor|"
key Return                            # confirms
sleep 0.5
expect_user_presets ""
quit_and_read
expect presetPath "the default after deleting" "sys.argv[1] == 'Factory/Default'"

#------------------------------------------------------------------------------
# A question acts on the preset it names, and no shortcut acts behind it. With
# user presets "Delete Me" and "Keep Me" (copies of two factory presets, put
# there as another program would): load "Delete Me", ask to delete it, press
# every shortcut behind the question (Shift+Right would step the live preset
# to "Keep Me"), confirm; then save the changed default sound over "Keep Me"
# with the shortcuts pressed behind the overwrite question, and confirm; but
# first, another program rewrites "Keep Me" while that question is open, and
# OVERWRITE refuses. The preset folder is compared byte for byte after each.
SHORTCUTS=(shift+Right shift+Left shift+Right b a c m i g p)
press_shortcuts() { for k in "${SHORTCUTS[@]}"; do key "$k"; done; sleep 0.3; }
folder_sums() { (cd "$PRESETS" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
cp "$PRESETS/Factory/Crunchy.qor" "$PRESETS/User/Delete Me.qor"
cp "$PRESETS/Factory/Old Radio.qor" "$PRESETS/User/Keep Me.qor"
folder_sums | grep -v '/Delete Me.qor$' >"$WORK/sums-after-delete"

launch 1
open_browser
browser_bottom                        # 28 rows; the last 18 show: "Delete Me" is the 14th
click 300 "$(row_y 13)"
open_browser
browser_bottom
click 300 "$(row_y 17)"               # "Delete Current Preset": the question names "Delete Me"
sleep 0.4
shot preset-delete-question.png
press_shortcuts
shot preset-delete-question-after-keys.png
expect_user_presets "Delete Me.qor|Keep Me.qor|"
key Return                            # confirms
sleep 0.5
folder_sums | diff - "$WORK/sums-after-delete" >/dev/null \
  || fail "after deleting \"Delete Me\" the preset folder is not as it was less that file: $(folder_sums | diff - "$WORK/sums-after-delete")"
cmp -s "$PRESETS/User/Keep Me.qor" "$PRESETS/Factory/Old Radio.qor" || fail "Keep Me.qor changed"
echo "editor-smoke: \"Delete Me\" deleted, every other file byte for byte as it was"
quit_and_read
expect presetPath "the default after deleting the live preset" "sys.argv[1] == 'Factory/Default'"
expect bypassOn "off: B behind the question did nothing" "sys.argv[1] == '0'"
expect isStateA "A: the slot shortcut did nothing" "sys.argv[1] == '1'"

ask_to_save_as_keep_me()
{
  open_browser
  browser_bottom
  click 300 "$(row_y 16)"             # "Save Preset": the name dialog
  sleep 0.4
  xdotool type --delay 40 "Keep Me"
  key Return                          # the overwrite question
  sleep 0.4
}
launch 1
drag_up 272 176 100                   # TUBE up: the sound to save over "Keep Me"
ask_to_save_as_keep_me
cp "$PRESETS/Factory/Crunchy.qor" "$PRESETS/User/Keep Me.qor"   # another program, meanwhile
folder_sums >"$WORK/sums-rewritten"
key Return                            # OVERWRITE: refused, with a message
sleep 0.4
shot preset-overwrite-refused.png
folder_sums | diff - "$WORK/sums-rewritten" >/dev/null || fail "OVERWRITE wrote over a file that changed after the question"
echo "editor-smoke: OVERWRITE refused after another program rewrote \"Keep Me\"; the folder is byte for byte as that program left it"
key Return                            # closes the message
ask_to_save_as_keep_me
shot preset-overwrite-question.png
folder_sums >"$WORK/sums-before-overwrite"
press_shortcuts
shot preset-overwrite-question-after-keys.png
folder_sums | diff - "$WORK/sums-before-overwrite" >/dev/null || fail "the shortcuts behind the question changed the preset folder"
key Return                            # OVERWRITE
sleep 0.5
expect_user_presets "Keep Me.qor|"
folder_sums | grep -v '/Keep Me.qor$' | diff - <(grep -v '/Keep Me.qor$' "$WORK/sums-before-overwrite") >/dev/null \
  || fail "saving over \"Keep Me\" changed other files"
quit_and_read
KEPT="$PRESETS/User/Keep Me.qor"
DEFAULT="$PRESETS/Factory/Default.qor"
expect presetPath "the saved preset" "sys.argv[1] == 'User/Keep Me'"
expect dirtyMask "clean after saving" "sys.argv[1] == '0'"
expect bypassOn "off: B behind the question did nothing" "sys.argv[1] == '0'"
expect isStateA "A: the slot shortcut did nothing" "sys.argv[1] == '1'"
python3 - "$KEPT" "$DEFAULT" "$WORK/state" <<'PY' || fail "Keep Me.qor does not hold the sound the question named"
import sys, xml.etree.ElementTree as E
kept, default = ({p.get('id'): float(p.get('value')) for p in E.parse(f).iter('PARAM')} for f in sys.argv[1:3])
saved = dict(l.strip().split('=', 1) for l in open(sys.argv[3]) if '=' in l)
# the default sound with TUBE dragged up, and what the window shows now
assert kept['tubeMix'] >= default['tubeMix'] + 10, (kept['tubeMix'], default['tubeMix'])
assert all(kept[k] == v for k, v in default.items() if k not in ('tubeMix', 'bypassOn')), 'other values differ from the default'
assert abs(float(saved['tubeMix']) - kept['tubeMix']) < 1e-3, (saved['tubeMix'], kept['tubeMix'])
PY
echo "editor-smoke: \"Keep Me\" holds the default sound with TUBE at $(file_value "$KEPT" tubeMix)"

# The framework takes no display scale from a bare virtual display, so the
# 2x picture is the window drawn at scale 2 in-process, as a 2x display
# draws it.
GALLERY="${GALLERY:-$ROOT/build/tools/heftwerk-gallery}"
"$GALLERY" "$WORK/gallery" >/dev/null
cp "$WORK/gallery/editor-2x.png" "$OUT/editor-2x.png"
echo "editor-smoke: $OUT/editor-2x.png"
echo "editor-smoke: passed"
