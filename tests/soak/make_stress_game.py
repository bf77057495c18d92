#!/usr/bin/env python3
"""Writes the soak's stress game into the folder given (made if missing): the demo's
pictures (by the demo's own generators), its sounds, MIDI piece and title movie, a
default.ini, a sub-menu script, the minigame's pictures with a short chart, and start.qxs,
a loop over the kinds of wait and screen the engine offers. At each stage of the loop,
and every two seconds while the choice waits, the script raises GlobalFlag[900], puts it
in the window title (the soak's heartbeat) with the count of loads, and writes System.cn.
A load shows as Flag[50] (kept in the save) behind GlobalFlag[902] (kept in System.cn):
the beat then raises GlobalFlag[901], the loads seen. Every third turn ends in a load of
the turn's own save."""
import shutil
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "demo"))
import make_assets as art  # noqa: E402

# One beat: the counter, the title, System.cn.
BEAT = """GlobalFlag[900] = GlobalFlag[900] + 1
if (Flag[50] < GlobalFlag[902]) { GlobalFlag[901] = GlobalFlag[901] + 1 }
GlobalFlag[902] = GlobalFlag[902] + 1
Flag[50] = GlobalFlag[902]
String[1] = NumberToString(GlobalFlag[900])
String[2] = NumberToString(GlobalFlag[901])
String[1] = "beat " + String[1] + " loads " + String[2]
WindowNameSet(String[1])
SystemDataWrite()
"""

START = """Flag[50] = GlobalFlag[902]
ScriptSkipMode(1)
SaveEnableMode(1)
LoadEnableMode(1)
SubMenuEnableMode(1)
SoundGroupSet(1, 0, 9)
HistorySoundGroupSet(1)
SoundGroupSet(2, 100, 109)
SoundGroupRestrainTarget(850, 2)
SoundLoadStream(100, "music.ogg")
DrawStop()
GraphicLoad(0, "bg.png")
GraphicLoadHide(30, "lamp.qxg", "")
SpriteCreate(0, 1, 560, 250, 30, 0)
GraphicLoadHide(5, "chara.png", 120, 150)
GraphicLoad(10, "window.png", 24, 382)
GraphicLoadHide(40, "history.png", 8, 16)
GraphicLoadHide(41, "history.qxg", "")
HistoryWindowSet(40, 24, 20, 600, 428)
HistorySoundIconSet(41, 0, 1)
AreaSetHistoryScrollBarV(40, 604, 20, 615, 427, 41, 604, 20, 2, 2, -1)
AreaSetWindowErase(10, 560, 0, 591, 20)
AreaSetHistoryMode(10, 520, 0, 551, 20)
Transition(2, 150)
SelectPosition(10)
SelectMode(0, 0x80E0FF, 0xFFFFFF)
LOOP:
{beat}SoundPlayLoop(100)
GraphicShow(5)
GraphicScroll(5, 2000, 400, 150)
SoundPlay(1, "voice.ogg")
StrOut("夕暮れの@r(1,おか)丘に、花びらが静かに舞っている。")
KeyWait()
{beat}SoundPlay(20, "click.ogg")
StrOut("遠くで@r(2,まち)街灯が灯りはじめた。「そろそろ帰ろうか」")
LF()
StrOut("二行目。")
KeyWait()
PF()
{beat}SaveDataSave(2, "夕暮れ")
SakuraEffect("petal.qxg", 60, 11, 12)
GlobalFlag[905] = GlobalFlag[905] + 1
if (GlobalFlag[905] > 6) {{ GlobalFlag[905] = 1 }}
Effect(GlobalFlag[905], 300)
Flag[1] = Select()
{{
Case("夜へ") {{ }}
Case("丘に残る") {{ }}
Case("スロット2をロード") {{ SaveDataLoad(2) }}
TimeInterrupt(1500) {{ Effect(1) }}
IntervalInterrupt(2000) {{
{beat}}}
}}
{beat}DrawStop()
GraphicLoad(0, "bg2.png")
GlobalFlag[904] = GlobalFlag[904] + 1
if (GlobalFlag[904] > 32) {{ GlobalFlag[904] = 1 }}
Transition(GlobalFlag[904], 300)
SoundStopToFade(100, 300)
MIDIPlay("night.mid")
SubMenuScript("sub.qxs", 1)
StrOut("右クリックでサブメニュー。")
KeyWait()
PF()
SubMenuScript("")
{beat}DrawStop()
GraphicLoad(0, "bg.png")
UserTransition(2, "rule.png", 300)
MIDIStop()
StrOut("左か右の半分をクリック。")
Flag[3] = MouseSelectTTE(3000)
{{
MouseCase(0, 0, 319, 479) {{ }}
MouseCase(320, 0, 639, 479) {{ }}
}}
PF()
{beat}Flag[4] = GamePart_PlayMusic("chart.txt", -1, 6, 0, 0, 1, 0, 0, 0)
Transition(2, 200)
MoviePlay("title.mpg")
{beat}StrOut("ここまでで一巡り。")
KeyWait()
PF()
GlobalFlag[906] = GlobalFlag[906] + 1
if (GlobalFlag[906] > 2) {{
GlobalFlag[906] = 0
SaveDataLoad(2)
}}
ScriptJump(LOOP)
"""

SUB = """StrOut("サブメニューの中。")
KeyWait()
PF()
Return()
"""


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    (out / "system.qxg").write_bytes(art.bmp(4, 4, art.title))
    cells = [(0, 0, 8, 8, 0, 0, 0, 0), (0,) * 8, (8, 0, 8, 8, 0, 0, 0, 0)]
    (out / "petal.qxg").write_bytes(art.qxg(art.bmp(16, 8, art.petal), cells, kind=2))
    (out / "bg.png").write_bytes(art.png(640, 480, art.background, alpha=False))
    (out / "bg2.png").write_bytes(art.png(640, 480, art.night, alpha=False))
    (out / "chara.png").write_bytes(art.png(120, 260, art.character, alpha=True))
    lamp_cells = [(32 * i, 0, 32, 32, 150, 0, 0, 0) for i in range(4)]
    (out / "lamp.qxg").write_bytes(art.qxg(art.bmp(128, 32, art.lamp), lamp_cells, kind=2))
    (out / "window.png").write_bytes(art.png(592, 86, art.text_window, alpha=True))
    (out / "night.mid").write_bytes(art.night_music())
    (out / "history.png").write_bytes(art.png(624, 448, art.history_window, alpha=True))
    parts = [(0, 0, 24, 24, 0, 0, 0, 0), (0,) * 8, (24, 0, 24, 24, 0, 0, 0, 0), (0,) * 8,
             (48, 0, 12, 48, 0, 0, 0, 0)]
    (out / "history.qxg").write_bytes(art.qxg(art.bmp(64, 48, art.history_parts), parts, kind=2))
    # The sounds and the movie are the demo's committed files (their makers need oggenc
    # and ffmpeg).
    for name in ("music.ogg", "voice.ogg", "click.ogg", "title.mpg"):
        shutil.copy(ROOT / "demo" / name, out / name)
    # The rule picture: a grey ramp from left to right.
    (out / "rule.png").write_bytes(
        art.png(640, 480, lambda x, y: (x * 255 // 639) * 0x010101, alpha=False))
    # The minigame: the demo's pictures and tune, and a chart of four notes over six
    # seconds, so that the loop goes on soon after the click that starts it.
    shutil.copytree(ROOT / "demo" / "minigame" / "system", out / "system", dirs_exist_ok=True)
    shutil.copy(ROOT / "demo" / "minigame" / "music.wav", out / "music.wav")
    chart = ["BackGraphicType,1", "SoundFile,music.wav", "SuccessBorder,2",
             "1,2000", "3,2800", "5,3600", "2,4400", "MusicTotalTime,6000"]
    (out / "chart.txt").write_bytes(("\r\n".join(chart) + "\r\n").encode())
    (out / "default.ini").write_text("WindowSize = 640, 480\n")
    (out / "start.qxs").write_bytes(START.format(beat=BEAT).encode("cp932"))
    (out / "sub.qxs").write_bytes(SUB.encode("cp932"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_stress_game.py FOLDER")
    main(sys.argv[1])
