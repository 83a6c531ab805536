<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>PinRole</name>
    <message>
        <source>direction</source>
        <translation>Richtung</translation>
    </message>
    <message>
        <source>PWM</source>
        <translation>PWM</translation>
    </message>
    <message>
        <source>brake</source>
        <translation>Bremse</translation>
    </message>
    <message>
        <source>in1</source>
        <translation>in1</translation>
    </message>
    <message>
        <source>in2</source>
        <translation>in2</translation>
    </message>
    <message>
        <source>enable</source>
        <translation>enable</translation>
    </message>
    <message>
        <source>standby</source>
        <translation>Standby</translation>
    </message>
    <message>
        <source>servo</source>
        <translation>Servo</translation>
    </message>
    <message>
        <source>latch</source>
        <translation>Latch</translation>
    </message>
    <message>
        <source>clock</source>
        <translation>Takt</translation>
    </message>
    <message>
        <source>data</source>
        <translation>Daten</translation>
    </message>
</context>
<context>
    <name>dorvane::BoardPanel</name>
    <message>
        <source>No board answered on ports %L1 to %L2</source>
        <translation>Kein Board antwortete an den Ports %L1 bis %L2</translation>
    </message>
    <message>
        <source>searching ports %L1 to %L2…</source>
        <translation>durchsuche die Ports %L1 bis %L2…</translation>
    </message>
    <message>
        <source>no device</source>
        <translation>kein Gerät</translation>
    </message>
    <message>
        <source>no pins</source>
        <translation>keine Pins</translation>
    </message>
    <message>
        <source>%L1, toggles pin %L2</source>
        <translation>%L1, schaltet Pin %L2 um</translation>
    </message>
    <message>
        <source>%L1, no pin</source>
        <translation>%L1, kein Pin</translation>
    </message>
    <message>
        <source>%L1 toggles pin %L2</source>
        <translation>%L1 schaltet Pin %L2 um</translation>
    </message>
    <message>
        <source>none has a pin</source>
        <translation>keiner hat einen Pin</translation>
    </message>
    <message>
        <source>built-in (Arduino motor shield)</source>
        <translation>eingebaut (Arduino Motor Shield)</translation>
    </message>
    <message>
        <source>unnamed, Firmata %1.%2</source>
        <translation>ohne Namen, Firmata %1.%2</translation>
    </message>
    <message>
        <source>not tried</source>
        <translation>nicht versucht</translation>
    </message>
    <message>
        <source>device not there (unplugged?)</source>
        <translation>Gerät nicht da (ausgesteckt?)</translation>
    </message>
    <message>
        <source>waiting for an answer…</source>
        <translation>warte auf Antwort…</translation>
    </message>
    <message>
        <source>no answer: %1</source>
        <translation>keine Antwort: %1</translation>
    </message>
    <message>
        <source>no Firmata board answered</source>
        <translation>kein Firmata-Board antwortete</translation>
    </message>
    <message>
        <source>failed: %1</source>
        <translation>fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>link open</source>
        <translation>Verbindung offen</translation>
    </message>
    <message>
        <source>link closed</source>
        <translation>Verbindung geschlossen</translation>
    </message>
    <message>
        <source>link lost: %1</source>
        <translation>Verbindung verloren: %1</translation>
    </message>
    <message>
        <source>lost on port %L1</source>
        <translation>verloren an Port %L1</translation>
    </message>
    <message>
        <source>reconnecting on port %L1 since %2, %L3 attempt</source>
        <translation>verbinde erneut an Port %L1 seit %2, %L3 Versuch</translation>
    </message>
    <message>
        <source>reconnecting on port %L1 since %2, %L3 attempts</source>
        <translation>verbinde erneut an Port %L1 seit %2, %L3 Versuche</translation>
    </message>
    <message>
        <source>open on port %L1</source>
        <translation>offen an Port %L1</translation>
    </message>
    <message>
        <source>open on port %L1, silent since %2</source>
        <translation>offen an Port %L1, stumm seit %2</translation>
    </message>
    <message>
        <source>%L1, last %2: motors stopped</source>
        <translation>%L1, zuletzt %2: Motoren angehalten</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keiner</translation>
    </message>
    <message>
        <source>Board</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>How often the board restarted behind the open link, and when last</source>
        <translation>Wie oft das Board hinter der offenen Verbindung neu startete, und wann zuletzt</translation>
    </message>
    <message>
        <source>The port the program asks the board to be found on</source>
        <translation>Der Port, an dem das Programm das Board sucht</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>Restarts</source>
        <translation>Neustarts</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Wiring</source>
        <translation>Verdrahtung</translation>
    </message>
    <message>
        <source>Last button</source>
        <translation>Letzter Knopf</translation>
    </message>
    <message>
        <source>Button pins</source>
        <translation>Knopf-Pins</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Ports</translation>
    </message>
    <message>
        <source>What the last try to open the link found on each port</source>
        <translation>Was der letzte Versuch, die Verbindung zu öffnen, an jedem Port fand</translation>
    </message>
    <message>
        <source>Found</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Port %L1 device</source>
        <translation>Port %L1, Gerät</translation>
    </message>
    <message>
        <source>Port %L1 found</source>
        <translation>Port %L1, Ergebnis</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>Erneut suchen</translation>
    </message>
    <message>
        <source>Look for the board on ports %L1 to %L2 once more</source>
        <translation>Das Board noch einmal an den Ports %L1 bis %L2 suchen</translation>
    </message>
    <message>
        <source>closed</source>
        <translation>geschlossen</translation>
    </message>
    <message>
        <source>Which board pins outputs A, B and C and the buttons drive</source>
        <translation>Welche Pins des Boards die Ausgänge A, B und C und die Knöpfe schalten</translation>
    </message>
    <message>
        <source>%1, Firmata protocol %2.%3</source>
        <translation>%1, Firmata-Protokoll %2.%3</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>failsafe: stops %1 after the link goes quiet</source>
        <translation>Failsafe: stoppt %1, nachdem die Verbindung verstummt</translation>
    </message>
    <message>
        <source>no failsafe: %1</source>
        <translation>kein Failsafe: %1</translation>
    </message>
    <message>
        <source>failsafe stopped the motors at %1</source>
        <translation>Failsafe hielt die Motoren um %1 an</translation>
    </message>
    <message>
        <source>failsafe: asking the board…</source>
        <translation>Failsafe: frage das Board…</translation>
    </message>
    <message>
        <source>The board heard nothing from the program for %1 and stopped its motors. They stay stopped until the stick is let go and pushed again.</source>
        <translation>Das Board hörte %1 lang nichts vom Programm und hielt seine Motoren an. Sie bleiben stehen, bis der Stick losgelassen und wieder gedrückt wird.</translation>
    </message>
    <message>
        <source>The board stops its motors by itself when it hears nothing from the program for %1 (the wiring&apos;s [failsafe] timeout): a program that hangs, a bridge or radio link that drops.</source>
        <translation>Das Board hält seine Motoren selbst an, wenn es %1 lang nichts vom Programm hört (die Zeitgrenze [failsafe] der Verdrahtung): bei einem Programm, das hängt, oder einer Brücke oder Funkverbindung, die abbricht.</translation>
    </message>
    <message>
        <source>this firmware</source>
        <translation>diese Firmware</translation>
    </message>
    <message>
        <source>If the program hangs or the link drops, the board keeps its last levels. Our own firmware, DorvaneFirmata, stops the motors by itself.</source>
        <translation>Hängt das Programm oder bricht die Verbindung ab, behält das Board seine letzten Pegel. Unsere eigene Firmware, DorvaneFirmata, hält die Motoren selbst an.</translation>
    </message>
    <message>
        <source>%L1, last %2: restoring…</source>
        <translation>%L1, zuletzt %2: wird wiederhergestellt…</translation>
    </message>
    <message>
        <source>%L1, last %2: restored</source>
        <translation>%L1, zuletzt %2: wiederhergestellt</translation>
    </message>
    <message>
        <source>held stopped since %1: the board is back after a lost link</source>
        <translation>angehalten seit %1: die Platine ist nach verlorener Verbindung zurück</translation>
    </message>
    <message>
        <source>held stopped since %1: the board&apos;s failsafe stopped them</source>
        <translation>angehalten seit %1: das Failsafe der Platine hielt sie an</translation>
    </message>
    <message>
        <source>held stopped since %1: the board restarts again and again</source>
        <translation>angehalten seit %1: die Platine startet immer wieder neu</translation>
    </message>
    <message>
        <source>held stopped since %1: the computer went to sleep</source>
        <translation>angehalten seit %1: der Computer ging in den Ruhezustand</translation>
    </message>
    <message>
        <source>Motors</source>
        <translation>Motoren</translation>
    </message>
    <message>
        <source>not known: the link is lost</source>
        <translation>unbekannt: die Verbindung ist verloren</translation>
    </message>
    <message>
        <source>the board is restarting</source>
        <translation>die Platine startet neu</translation>
    </message>
    <message>
        <source>as commanded</source>
        <translation>wie befohlen</translation>
    </message>
    <message>
        <source>The outputs may still run, and the vehicle may still be moving.</source>
        <translation>Die Ausgänge laufen vielleicht noch, und das Fahrzeug fährt vielleicht noch.</translation>
    </message>
    <message>
        <source>Its pins are not as the program sent them until it answers them back.</source>
        <translation>Ihre Pins sind erst wieder wie vom Programm gesendet, wenn sie sie zurückmeldet.</translation>
    </message>
    <message>
        <source>The motors stay stopped until the stick is moved again.</source>
        <translation>Die Motoren bleiben angehalten, bis der Stick wieder bewegt wird.</translation>
    </message>
    <message>
        <source>%1 V</source>
        <translation>%1 V</translation>
    </message>
    <message>
        <source>no reading</source>
        <translation>kein Messwert</translation>
    </message>
    <message>
        <source>%1, %L2%: low</source>
        <translation>%1, %L2 %: fast leer</translation>
    </message>
    <message>
        <source>%1, %L2%</source>
        <translation>%1, %L2 %</translation>
    </message>
    <message>
        <source>pin %L1</source>
        <translation>Pin %L1</translation>
    </message>
    <message>
        <source>On %1 through a divider of %2; full at %3, empty at %4. A battery below empty for %L5 s is low, and told of once.</source>
        <translation>An %1 über einen Teiler von %2; voll bei %3, leer bei %4. Ein Akku, der %L5 s lang unter leer bleibt, ist fast leer und wird einmal gemeldet.</translation>
    </message>
    <message>
        <source>Battery</source>
        <translation>Akku</translation>
    </message>
</context>
<context>
    <name>dorvane::BrickWindow</name>
    <message>
        <source>Brick</source>
        <translation>Baustein</translation>
    </message>
    <message>
        <source>On-screen stick</source>
        <translation>Bildschirm-Stick</translation>
    </message>
    <message>
        <source>Joystick</source>
        <translation>Joystick</translation>
    </message>
    <message>
        <source>&lt;b&gt;No joystick is read&lt;/b&gt;: none is attached.</source>
        <translation>&lt;b&gt;Kein Joystick wird gelesen&lt;/b&gt;: keiner ist angeschlossen.</translation>
    </message>
    <message>
        <source>Read: %1.</source>
        <translation>Gelesen: %1.</translation>
    </message>
    <message>
        <source>Drive a Board with the On-Screen Stick</source>
        <extracomment>The desktop entry&apos;s actions, as its Name[LANG] keys name them in the desktop&apos;s menu.</extracomment>
        <translation>Ein Board mit dem Bildschirm-Stick fahren</translation>
    </message>
    <message>
        <source>Drive with the On-Screen Stick</source>
        <translation>Mit dem Bildschirm-Stick fahren</translation>
    </message>
    <message>
        <source>To drive with the on-screen stick, choose &lt;b&gt;%1&lt;/b&gt; from the program&apos;s entry in the desktop&apos;s menu, or start the program as&lt;br&gt;&lt;tt&gt;%2&lt;/tt&gt;</source>
        <translation>Um mit dem Bildschirm-Stick zu fahren, wählen Sie &lt;b&gt;%1&lt;/b&gt; beim Eintrag des Programms im Menü des Desktops, oder starten Sie das Programm als&lt;br&gt;&lt;tt&gt;%2&lt;/tt&gt;</translation>
    </message>
    <message>
        <source>Scroll the views sideways</source>
        <translation>Die Ansichten seitwärts rollen</translation>
    </message>
    <message>
        <source>Scroll the views up and down</source>
        <translation>Die Ansichten auf und ab rollen</translation>
    </message>
    <message>
        <source>To drive with the on-screen stick, start the program as&lt;br&gt;&lt;tt&gt;%1&lt;/tt&gt;</source>
        <translation>Um mit dem Bildschirm-Stick zu fahren, starten Sie das Programm als&lt;br&gt;&lt;tt&gt;%1&lt;/tt&gt;</translation>
    </message>
</context>
<context>
    <name>dorvane::FloorView</name>
    <message>
        <source>Floor</source>
        <translation>Boden</translation>
    </message>
    <message>
        <source>The floor seen from above, with the vehicle and its trail</source>
        <translation>Der Boden von oben, mit dem Fahrzeug und seiner Spur</translation>
    </message>
</context>
<context>
    <name>dorvane::MessageBoxReporter</name>
    <message>
        <source>Keep the program open to stop the vehicle as soon as the board answers again, or close it anyway.</source>
        <translation>Lassen Sie das Programm offen, damit es das Fahrzeug anhält, sobald das Board wieder antwortet, oder schließen Sie es trotzdem.</translation>
    </message>
    <message>
        <source>Keep Open</source>
        <translation>Offen lassen</translation>
    </message>
    <message>
        <source>Close Anyway</source>
        <translation>Trotzdem schließen</translation>
    </message>
</context>
<context>
    <name>dorvane::OutputsTable</name>
    <message>
        <source>Output</source>
        <translation>Ausgang</translation>
    </message>
    <message>
        <source>Direction</source>
        <translation>Richtung</translation>
    </message>
    <message>
        <source>Motor</source>
        <translation>Motor</translation>
    </message>
    <message>
        <source>Power</source>
        <translation>Leistung</translation>
    </message>
    <message>
        <source>Pins</source>
        <translation>Pins</translation>
    </message>
    <message>
        <source>Output %1 direction</source>
        <translation>Ausgang %1, Richtung</translation>
    </message>
    <message>
        <source>Output %1 motor</source>
        <translation>Ausgang %1, Motor</translation>
    </message>
    <message>
        <source>Output %1 power</source>
        <translation>Ausgang %1, Leistung</translation>
    </message>
    <message>
        <source>Output %1 power level</source>
        <translation>Ausgang %1, Leistungsstufe</translation>
    </message>
    <message>
        <source>Output %1 pins</source>
        <translation>Ausgang %1, Pins</translation>
    </message>
    <message>
        <source>forward</source>
        <translation>vorwärts</translation>
    </message>
    <message>
        <source>backward</source>
        <translation>rückwärts</translation>
    </message>
    <message>
        <source>running</source>
        <translation>läuft</translation>
    </message>
    <message>
        <source>off</source>
        <translation>aus</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>The link was lost: the output may still run, and the vehicle may still be moving.</source>
        <translation>Die Verbindung ging verloren: Der Ausgang läuft vielleicht noch, und das Fahrzeug fährt vielleicht noch.</translation>
    </message>
    <message>
        <source>held stopped</source>
        <translation>angehalten</translation>
    </message>
    <message>
        <source>restarting</source>
        <translation>startet neu</translation>
    </message>
    <message>
        <source>Stopped whatever the program asks, until a command drives again.</source>
        <translation>Angehalten, was das Programm auch verlangt, bis ein Befehl wieder fährt.</translation>
    </message>
    <message>
        <source>The board is silent or restarting: its pins are not yet as the program sent them.</source>
        <translation>Die Platine schweigt oder startet neu: ihre Pins sind noch nicht wie vom Programm gesendet.</translation>
    </message>
</context>
<context>
    <name>dorvane::SimulatedBrickPanel</name>
    <message>
        <source>Brick</source>
        <translation>Baustein</translation>
    </message>
    <message>
        <source>closed</source>
        <translation>geschlossen</translation>
    </message>
    <message>
        <source>open on port %L1</source>
        <translation>offen an Port %L1</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keiner</translation>
    </message>
    <message>
        <source>Last button</source>
        <translation>Letzter Knopf</translation>
    </message>
</context>
<context>
    <name>dorvane::SimulationView</name>
    <message>
        <source>still</source>
        <translation>steht</translation>
    </message>
    <message>
        <source>%1 m/s</source>
        <translation>%1 m/s</translation>
    </message>
    <message>
        <source>Vehicle on a %1 m × %2 m floor</source>
        <translation>Fahrzeug auf einem Boden von %1 m × %2 m</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Back to the middle, facing up, with a clean floor</source>
        <translation>Zurück in die Mitte, nach oben gerichtet, auf sauberem Boden</translation>
    </message>
    <message>
        <source>Reset the vehicle</source>
        <translation>Fahrzeug zurücksetzen</translation>
    </message>
    <message>
        <source>Left track</source>
        <translation>Linke Kette</translation>
    </message>
    <message>
        <source>Left track: motor mounted backwards</source>
        <translation>Linke Kette: Motor verkehrt herum eingebaut</translation>
    </message>
    <message>
        <source>Left track speed</source>
        <translation>Linke Kette, Geschwindigkeit</translation>
    </message>
    <message>
        <source>Right track</source>
        <translation>Rechte Kette</translation>
    </message>
    <message>
        <source>Right track: motor mounted backwards</source>
        <translation>Rechte Kette: Motor verkehrt herum eingebaut</translation>
    </message>
    <message>
        <source>Right track speed</source>
        <translation>Rechte Kette, Geschwindigkeit</translation>
    </message>
    <message>
        <source>output %1</source>
        <translation>Ausgang %1</translation>
    </message>
    <message>
        <source>mounted backwards</source>
        <translation>verkehrt herum eingebaut</translation>
    </message>
    <message>
        <source>Its motor is mounted the other way round, so forward turns the track back</source>
        <translation>Ihr Motor ist andersherum eingebaut: vorwärts dreht die Kette rückwärts</translation>
    </message>
</context>
<context>
    <name>dorvane::StickField</name>
    <message>
        <source>forward, left</source>
        <translation>vorwärts, links</translation>
    </message>
    <message>
        <source>forward</source>
        <translation>vorwärts</translation>
    </message>
    <message>
        <source>forward, right</source>
        <translation>vorwärts, rechts</translation>
    </message>
    <message>
        <source>spinning left</source>
        <translation>dreht links auf der Stelle</translation>
    </message>
    <message>
        <source>centre</source>
        <translation>Mitte</translation>
    </message>
    <message>
        <source>spinning right</source>
        <translation>dreht rechts auf der Stelle</translation>
    </message>
    <message>
        <source>back, left</source>
        <translation>rückwärts, links</translation>
    </message>
    <message>
        <source>back</source>
        <translation>rückwärts</translation>
    </message>
    <message>
        <source>back, right</source>
        <translation>rückwärts, rechts</translation>
    </message>
    <message>
        <source>%1: X %2, Y %3</source>
        <extracomment>The on-screen stick as a screen reader hears it. %1: how it drives (&quot;forward&quot;); %2, %3: its reading.</extracomment>
        <translation>%1: X %2, Y %3</translation>
    </message>
    <message>
        <source>Stick X</source>
        <translation>Stick X</translation>
    </message>
    <message>
        <source>Stick Y</source>
        <translation>Stick Y</translation>
    </message>
    <message>
        <source>%1 is full left, %2 full right</source>
        <translation>%1 ist ganz links, %2 ganz rechts</translation>
    </message>
    <message>
        <source>%1 is full forward, %2 full back</source>
        <translation>%1 ist ganz vorn, %2 ganz hinten</translation>
    </message>
    <message>
        <source>Stick</source>
        <translation>Stick</translation>
    </message>
    <message>
        <source>Drag the knob, or hold the arrow keys; keys 1 to 4 hold the buttons.</source>
        <translation>Ziehen Sie den Knauf, oder halten Sie die Pfeiltasten; die Tasten 1 bis 4 halten die Knöpfe.</translation>
    </message>
</context>
<context>
    <name>dorvane::StickPad</name>
    <message>
        <source>Button %L1</source>
        <translation>Knopf %L1</translation>
    </message>
    <message>
        <source>Holds the stick&apos;s button %L1 while pressed, as key %L1 does</source>
        <translation>Hält den Knopf %L1 des Sticks, solange er gedrückt ist, wie die Taste %L1</translation>
    </message>
    <message>
        <source>Stick position</source>
        <translation>Stick-Stellung</translation>
    </message>
    <message>
        <source>Keys drive: arrows, 1 to 4</source>
        <translation>Tasten steuern: Pfeile, 1 bis 4</translation>
    </message>
    <message>
        <source>Keys do not drive: no board</source>
        <translation>Tasten steuern nicht: kein Board</translation>
    </message>
    <message>
        <source>Keys do not drive: click here</source>
        <translation>Tasten steuern nicht: hier klicken</translation>
    </message>
    <message>
        <source>Read as the first joystick.</source>
        <translation>Als erster Joystick gelesen.</translation>
    </message>
    <message>
        <source>Read as the first joystick; also attached and not read: %1.</source>
        <translation>Als erster Joystick gelesen; außerdem angeschlossen und nicht gelesen: %1.</translation>
    </message>
</context>
<context>
    <name>dorvane::TJoystickForm</name>
    <message>
        <source>Left Motor</source>
        <translation>Linker Motor</translation>
    </message>
    <message>
        <source>Left motor: output %1</source>
        <translation>Linker Motor: Ausgang %1</translation>
    </message>
    <message>
        <source>Output %1 of the brick drives the left side</source>
        <translation>Ausgang %1 des Bausteins treibt die linke Seite an</translation>
    </message>
    <message>
        <source>Left motor: reversed</source>
        <translation>Linker Motor: umgekehrt</translation>
    </message>
    <message>
        <source>The left side runs the other way round: the stick forward drives it backward</source>
        <translation>Die linke Seite läuft andersherum: Stick nach vorn fährt sie rückwärts</translation>
    </message>
    <message>
        <source>Right Motor</source>
        <translation>Rechter Motor</translation>
    </message>
    <message>
        <source>Right motor: output %1</source>
        <translation>Rechter Motor: Ausgang %1</translation>
    </message>
    <message>
        <source>Output %1 of the brick drives the right side</source>
        <translation>Ausgang %1 des Bausteins treibt die rechte Seite an</translation>
    </message>
    <message>
        <source>Right motor: reversed</source>
        <translation>Rechter Motor: umgekehrt</translation>
    </message>
    <message>
        <source>The right side runs the other way round: the stick forward drives it backward</source>
        <translation>Die rechte Seite läuft andersherum: Stick nach vorn fährt sie rückwärts</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Geschwindigkeit</translation>
    </message>
    <message>
        <source>Speed level</source>
        <translation>Geschwindigkeitsstufe</translation>
    </message>
    <message>
        <source>The power both motors run at, from %L1 to %L2</source>
        <translation>Die Leistung, mit der beide Motoren laufen, von %L1 bis %L2</translation>
    </message>
</context>
<context>
    <name>dorvane::accessible</name>
    <message>
        <source>%1: %2</source>
        <extracomment>A value as a screen reader hears it. %1: what the value is (&quot;Link&quot;); %2: the value (&quot;closed&quot;).</extracomment>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>%1.

The program cannot start.</source>
        <translation>%1.

Das Programm kann nicht starten.</translation>
    </message>
</context>
</TS>
