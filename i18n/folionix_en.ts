<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>FolionixApplication</name>
    <message>
        <source>Unbekannter Fehler</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>RunOcrTask</name>
    <message>
        <source>Anwender Abbruch</source>
        <translation>Cancelled by the user</translation>
    </message>
    <message>
        <source>Die PDF-Datei konnte nicht gespeichert werden:</source>
        <translation>The PDF file could not be saved:</translation>
    </message>
    <message>
        <source>Die Datei existiert bereits</source>
        <translation>The file already exists</translation>
    </message>
</context>
<context>
    <name>TMainFm</name>
    <message>
        <source>Kontrast: %1</source>
        <translation>Contrast: %1</translation>
    </message>
    <message>
        <source>Sie sind im Bearbeitungsmodus, möchten Sie die Anwendung wirklich schließen?</source>
        <translation>You are in editing mode. Do you really want to close the application?</translation>
    </message>
    <message>
        <source>Beenden</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Folionix beenden</source>
        <translation>Exit Folionix</translation>
    </message>
    <message>
        <source>Scannen</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>Dokument scannen Strg+N</source>
        <translation>Scan document Ctrl+N</translation>
    </message>
    <message>
        <source>Speichern</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Als PDF speichern</source>
        <translation>Save as PDF</translation>
    </message>
    <message>
        <source>Ausgewählte Bilder in ein PDF</source>
        <translation>Selected images to one PDF</translation>
    </message>
    <message>
        <source>Links</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Rechts</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>180°</source>
        <translation>180°</translation>
    </message>
    <message>
        <source>180° Strg+D</source>
        <translation>180° Ctrl+D</translation>
    </message>
    <message>
        <source>Löschen</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Auswahl löschen (Strg+Entf)</source>
        <translation>Delete selection (Ctrl+Del)</translation>
    </message>
    <message>
        <source>Alles löschen</source>
        <translation>Delete all</translation>
    </message>
    <message>
        <source>Alles löschen Ctrl+Del</source>
        <translation>Delete all Ctrl+Del</translation>
    </message>
    <message>
        <source>Datei öffnen</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>Neues Bild oder PDF hinzufügen</source>
        <translation>Add a new image or PDF</translation>
    </message>
    <message>
        <source>Bearbeiten</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Drucken</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Drucken Ctrl+P</source>
        <translation>Print Ctrl+P</translation>
    </message>
    <message>
        <source>Aufklappen</source>
        <translation>Expand</translation>
    </message>
    <message>
        <source>Original überschreiben</source>
        <translation>Overwrite original</translation>
    </message>
    <message>
        <source>Speichern und zurück</source>
        <translation>Save and go back</translation>
    </message>
    <message>
        <source>Als neues Bild speichern</source>
        <translation>Save as new image</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Abbrechen und zurück</source>
        <translation>Cancel and go back</translation>
    </message>
    <message>
        <source>Anzeige 100%</source>
        <translation>View 100%</translation>
    </message>
    <message>
        <source>Anzeige anpassen</source>
        <translation>Fit to window</translation>
    </message>
    <message>
        <source>Rückgängig</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Zuschneiden | Auswahl</source>
        <translation>Crop | Selection</translation>
    </message>
    <message>
        <source>Bereich ausschneiden</source>
        <translation>Cut out area</translation>
    </message>
    <message>
        <source>Kurven Werkzeug</source>
        <translation>Curves tool</translation>
    </message>
    <message>
        <source>Frei drehen</source>
        <translation>Free rotation</translation>
    </message>
    <message>
        <source>Auf Updates prüfen</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>Nach Updates suchen</source>
        <translation>Search for updates</translation>
    </message>
    <message>
        <source>Programm Information</source>
        <translation>Program information</translation>
    </message>
    <message>
        <source>Anleitung auf Youtube</source>
        <translation>Tutorial on YouTube</translation>
    </message>
    <message>
        <source>Scan abbrechen</source>
        <translation>Abort scan</translation>
    </message>
    <message>
        <source>Hauptmenu</source>
        <translation>Main menu</translation>
    </message>
    <message>
        <source>Design</source>
        <translation>Design</translation>
    </message>
    <message>
        <source>Light Style</source>
        <translation>Light Style</translation>
    </message>
    <message>
        <source>Dark Style</source>
        <translation>Dark Style</translation>
    </message>
    <message>
        <source>Hilfe</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Deutsch</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Scanner</source>
        <translation>Scanner</translation>
    </message>
    <message>
        <source>PDF</source>
        <translation>PDF</translation>
    </message>
    <message>
        <source>Öffnen</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Seitenanzahl</source>
        <translation>Page count</translation>
    </message>
    <message>
        <source>zuletzt geöffnet</source>
        <translation>last opened</translation>
    </message>
    <message>
        <source>Farbe</source>
        <translation>Colour</translation>
    </message>
    <message>
        <source>Auflösung DPI</source>
        <translation>Resolution DPI</translation>
    </message>
    <message>
        <source>Scanner Größe</source>
        <translation>Scanner size</translation>
    </message>
    <message>
        <source>Papier Größe</source>
        <translation>Paper size</translation>
    </message>
    <message>
        <source>Vorschau</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Scanner Dialog öffnen</source>
        <translation>Open scanner dialog</translation>
    </message>
    <message>
        <source>ADF Booster</source>
        <translation>ADF Booster</translation>
    </message>
    <message>
        <source>Kann die Bildübertragung bei einem Twain Treiber beschleunigen.</source>
        <translation>Can speed up the image transfer with a TWAIN driver.</translation>
    </message>
    <message>
        <source>Automatischer Einzug</source>
        <translation>Automatic feeder</translation>
    </message>
    <message>
        <source>Duplex Modus</source>
        <translation>Duplex mode</translation>
    </message>
    <message>
        <source>Automatisch leeren</source>
        <translation>Clear automatically</translation>
    </message>
    <message>
        <source>Leert die Anzeige nach dem Speichern</source>
        <translation>Clears the view after saving</translation>
    </message>
    <message>
        <source>Automatisch öffnen</source>
        <translation>Open automatically</translation>
    </message>
    <message>
        <source>Öffnet das PDF nach dem Speichern</source>
        <translation>Opens the PDF after saving</translation>
    </message>
    <message>
        <source>Automatisch Leerseiten entfernen</source>
        <translation>Remove blank pages automatically</translation>
    </message>
    <message>
        <source>PDF durchsuchbar (OCR)</source>
        <translation>Searchable PDF (OCR)</translation>
    </message>
    <message>
        <source>Scanner Kontrast</source>
        <translation>Scanner contrast</translation>
    </message>
    <message>
        <source>Bereich scannen (mm)</source>
        <translation>Scan area (mm)</translation>
    </message>
    <message>
        <source>Links - Rechts</source>
        <translation>Left - Right</translation>
    </message>
    <message>
        <source>Oben - Unten</source>
        <translation>Top - Bottom</translation>
    </message>
    <message>
        <source>Aktivieren</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>Titel</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>Subjekt</source>
        <translation>Subject</translation>
    </message>
    <message>
        <source>Autor</source>
        <translation>Author</translation>
    </message>
    <message>
        <source>Keywords</source>
        <translation>Keywords</translation>
    </message>
    <message>
        <source>Kompressions Faktor</source>
        <translation>Compression factor</translation>
    </message>
    <message>
        <source>PDF mit Thumbnails</source>
        <translation>PDF with thumbnails</translation>
    </message>
    <message>
        <source>Drehen</source>
        <translation>Rotate</translation>
    </message>
    <message>
        <source>Zurück</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Den Scan nach dem laufenden Blatt beenden (Esc)</source>
        <translation>End the scan after the current sheet (Esc)</translation>
    </message>
    <message>
        <source>Kein Platz mehr im Cache-Ordner: Die Seiten werden ab jetzt nicht mehr für eine Wiederherstellung nach einem Absturz gesichert.</source>
        <translation>No space left in the cache folder: from now on the pages are no longer kept for a recovery after a crash.</translation>
    </message>
    <message>
        <source>Es gibt %1 Seiten, die noch nicht gespeichert wurden. Trotzdem beenden?</source>
        <translation>There are %1 pages that have not been saved yet. Exit anyway?</translation>
    </message>
    <message>
        <source>Rückgängig (Strg+Z)</source>
        <translation>Undo (Ctrl+Z)</translation>
    </message>
    <message>
        <source>Wiederholen</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Wiederholen (Strg+Y)</source>
        <translation>Redo (Ctrl+Y)</translation>
    </message>
</context>
<context>
    <name>cli</name>
    <message>
        <source>Die Datei %1 konnte nicht gelesen werden: %2</source>
        <translation>The file %1 could not be read: %2</translation>
    </message>
    <message>
        <source>Die Datei %1 kann nicht gelesen werden: %2</source>
        <translation>Cannot read the file %1: %2</translation>
    </message>
    <message>
        <source>keine Seiten</source>
        <translation>no pages</translation>
    </message>
    <message>
        <source>Bilddateien, eine Seite je Bild</source>
        <translation>image files, one page per image</translation>
    </message>
    <message>
        <source>die durchsuchbare PDF-Datei</source>
        <translation>the searchable PDF file</translation>
    </message>
    <message>
        <source>Titel</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>Autor</source>
        <translation>Author</translation>
    </message>
    <message>
        <source>Subjekt</source>
        <translation>Subject</translation>
    </message>
    <message>
        <source>Keywords, durch Kommas getrennt</source>
        <translation>keywords, separated by commas</translation>
    </message>
    <message>
        <source>Erkennt den Text der Bilddateien und schreibt ein durchsuchbares PDF.</source>
        <translation>Recognises the text of the image files and writes a searchable PDF.</translation>
    </message>
    <message>
        <source>Aufruf: folionix ocr -o OUT.pdf [Optionen] INPUT...</source>
        <translation>Usage: folionix ocr -o OUT.pdf [options] INPUT...</translation>
    </message>
    <message>
        <source>%1: %2 Seiten erkannt und gespeichert.</source>
        <translation>%1: %2 pages recognised and saved.</translation>
    </message>
    <message>
        <source>Das durchsuchbare PDF konnte nicht erstellt werden: %1</source>
        <translation>The searchable PDF could not be made: %1</translation>
    </message>
    <message>
        <source>--%1 erwartet eine ganze Zahl von %2 bis %3.</source>
        <translation>--%1 expects a whole number from %2 to %3.</translation>
    </message>
    <message>
        <source>Abgebrochen; die Ausgabedatei wurde nicht geschrieben.</source>
        <translation>Stopped; the output file was not written.</translation>
    </message>
    <message>
        <source>die PDF-Datei</source>
        <translation>the PDF file</translation>
    </message>
    <message>
        <source>JPEG-Qualität 50..100 (80)</source>
        <translation>JPEG quality 50..100 (80)</translation>
    </message>
    <message>
        <source>Auflösung für Seiten ohne eigene (300)</source>
        <translation>resolution of pages that carry none (300)</translation>
    </message>
    <message>
        <source>Schreibt die Bilddateien als ein PDF.</source>
        <translation>Writes the image files as one PDF.</translation>
    </message>
    <message>
        <source>Aufruf: folionix pdf -o OUT.pdf [Optionen] INPUT...</source>
        <translation>Usage: folionix pdf -o OUT.pdf [options] INPUT...</translation>
    </message>
    <message>
        <source>%1: %2 Seiten gespeichert.</source>
        <translation>%1: %2 pages saved.</translation>
    </message>
    <message>
        <source>Das PDF konnte nicht gespeichert werden: %1</source>
        <translation>The PDF could not be saved: %1</translation>
    </message>
    <message>
        <source>Schreibt die Bilddateien als ein mehrseitiges TIFF: 1-Bit-Seiten mit CCITT Gruppe 4, alle anderen mit LZW.</source>
        <translation>Writes the image files as one multi-page TIFF: 1-bit pages with CCITT Group 4, all others with LZW.</translation>
    </message>
    <message>
        <source>die TIFF-Datei</source>
        <translation>the TIFF file</translation>
    </message>
    <message>
        <source>Aufruf: folionix tiff -o OUT.tif INPUT...</source>
        <translation>Usage: folionix tiff -o OUT.tif INPUT...</translation>
    </message>
    <message>
        <source>Das TIFF konnte nicht gespeichert werden: %1</source>
        <translation>The TIFF could not be saved: %1</translation>
    </message>
    <message>
        <source>Unerwarteter Fehler: %1</source>
        <translation>Unexpected failure: %1</translation>
    </message>
    <message>
        <source>%1	von einer neueren Folionix-Version</source>
        <translation>%1	from a newer Folionix version</translation>
    </message>
    <message>
        <source>%1	%2 Seiten	%3</source>
        <translation>%1	%2 pages	%3</translation>
    </message>
    <message>
        <source>Es sind keine Seiten wiederherzustellen.</source>
        <translation>There are no pages to recover.</translation>
    </message>
    <message>
        <source>Es gibt mehrere Ordner mit Seiten; bitte einen nennen:
%1</source>
        <translation>There are several folders with pages; please name one:
%1</translation>
    </message>
    <message>
        <source>Die Seiten in %1 stammen von einer neueren Folionix-Version und werden nicht gelesen; der Ordner bleibt erhalten.</source>
        <translation>The pages in %1 come from a newer Folionix version and are not read; the folder is kept.</translation>
    </message>
    <message>
        <source>Das PDF konnte nicht geschrieben werden; die Seiten bleiben erhalten: %1</source>
        <translation>The PDF could not be written; the pages are kept: %1</translation>
    </message>
    <message>
        <source>Listet die Seiten, die ein abgestürztes Folionix hinterlassen hat, oder schreibt sie als ein PDF; danach wird ihr Ordner entfernt.</source>
        <translation>Lists the pages a crashed Folionix left behind, or writes them as one PDF; then their folder is removed.</translation>
    </message>
    <message>
        <source>der Ordner der Sitzung (ohne: der einzige vorhandene)</source>
        <translation>the folder of the session (without: the only one there is)</translation>
    </message>
    <message>
        <source>die Ordner mit wiederherstellbaren Seiten auflisten</source>
        <translation>list the folders with recoverable pages</translation>
    </message>
    <message>
        <source>Aufruf: folionix recover --list | folionix recover -o OUT.pdf [FOLDER]</source>
        <translation>Usage: folionix recover --list | folionix recover -o OUT.pdf [FOLDER]</translation>
    </message>
    <message>
        <source>Sprachen der Texterkennung für diesen Lauf, durch + verbunden (statt der Einstellung)</source>
        <translation>recognition languages for this run, joined by + (instead of the setting)</translation>
    </message>
    <message>
        <source>die installierten Sprachen zeigen</source>
        <translation>show the installed languages</translation>
    </message>
    <message>
        <source>Hinweis: Die Datei %1 ist beschädigt oder unvollständig; gelesen wurde, was lesbar ist (%2).</source>
        <translation>Note: the file %1 is damaged or incomplete; what could be read was read (%2).</translation>
    </message>
</context>
<context>
    <name>cli::ScanCommands</name>
    <message>
        <source>%1: %2 x %3 Pixel, %4 dpi, %5 Bit</source>
        <translation>%1: %2 x %3 pixels, %4 dpi, %5 bit</translation>
    </message>
    <message>
        <source>der Scanner: sein Name, seine Quellenangabe (folionix devices) oder sein SANE-Name</source>
        <translation>the scanner: its name, its source string (folionix devices) or its SANE name</translation>
    </message>
    <message>
        <source>die Ausgabedatei, PDF (.pdf) oder TIFF (.tif, .tiff)</source>
        <translation>the output file, PDF (.pdf) or TIFF (.tif, .tiff)</translation>
    </message>
    <message>
        <source>bw, gray oder color (color)</source>
        <translation>bw, gray or color (color)</translation>
    </message>
    <message>
        <source>Auflösung in dpi (300)</source>
        <translation>resolution in dpi (300)</translation>
    </message>
    <message>
        <source>Papiergröße: %1 (Auto)</source>
        <translation>paper size: %1 (Auto)</translation>
    </message>
    <message>
        <source>automatischer Einzug: alle Blätter</source>
        <translation>automatic document feeder: every sheet</translation>
    </message>
    <message>
        <source>Duplex: beide Seiten jedes Blatts</source>
        <translation>duplex: both sides of every sheet</translation>
    </message>
    <message>
        <source>Kontrast -10..10 (0)</source>
        <translation>contrast -10..10 (0)</translation>
    </message>
    <message>
        <source>Bereich in mm: links, oben und die Abstände vom rechten und unteren Rand (TWAIN-Quellen: linker, oberer, rechter und unterer Rand von links oben)</source>
        <translation>area in mm: left, top and the distances from the right and bottom edges (TWAIN sources: the left, top, right and bottom edges from the top left corner)</translation>
    </message>
    <message>
        <source>leere Seiten entfernen</source>
        <translation>remove blank pages</translation>
    </message>
    <message>
        <source>--mode erwartet bw, gray oder color.</source>
        <translation>--mode expects bw, gray or color.</translation>
    </message>
    <message>
        <source>Unbekannte Papiergröße: %1</source>
        <translation>Unknown paper size: %1</translation>
    </message>
    <message>
        <source>--frame erwartet vier ganze Zahlen: L,O,R,U.</source>
        <translation>--frame expects four whole numbers: L,O,R,U.</translation>
    </message>
    <message>
        <source>%1 konnte nicht gespeichert werden: %2</source>
        <translation>%1 could not be saved: %2</translation>
    </message>
    <message>
        <source>%1: %2 Seiten gespeichert.</source>
        <translation>%1: %2 pages saved.</translation>
    </message>
    <message>
        <source>Scanner nicht gefunden: %1 (siehe folionix devices)</source>
        <translation>Scanner not found: %1 (see folionix devices)</translation>
    </message>
    <message>
        <source>Keine Seiten zu speichern; %1 wurde nicht geschrieben.</source>
        <translation>No pages to save; %1 was not written.</translation>
    </message>
    <message>
        <source>Listet die Scanner, je Zeile der Name, ein Tabulator und die Quellenangabe.</source>
        <translation>Lists the scanners, one per line: the name, a tab and the source string.</translation>
    </message>
    <message>
        <source>Kein Scanner gefunden.</source>
        <translation>No scanner found.</translation>
    </message>
    <message>
        <source>Aufruf: folionix scan -d SCANNER [Optionen] -o OUT.pdf|OUT.tif</source>
        <translation>Usage: folionix scan -d SCANNER [options] -o OUT.pdf|OUT.tif</translation>
    </message>
    <message>
        <source>Die Ausgabedatei muss auf .pdf, .tif oder .tiff enden.</source>
        <translation>The output file must end in .pdf, .tif or .tiff.</translation>
    </message>
    <message>
        <source>zu jedem Scanner alle Angaben und Einstellungen, etwa für eine Fehlermeldung</source>
        <translation>every detail and setting of each scanner, for a bug report, say</translation>
    </message>
    <message>
        <source>Scannt mit den Einstellungen des Scan-Bereichs und speichert als PDF oder TIFF. Strg+C bricht das laufende Blatt ab, ein zweites Strg+C beendet sofort; die Seiten bis dahin werden gespeichert.</source>
        <translation>Scans with the settings of the scan panel and saves as PDF or TIFF. Ctrl+C stops the current sheet, a second Ctrl+C ends at once; the pages so far are saved.</translation>
    </message>
    <message>
        <source>Der Scan wird abgebrochen; ein zweites Strg+C beendet ihn sofort.</source>
        <translation>The scan is being stopped; a second Ctrl+C ends it at once.</translation>
    </message>
</context>
<context>
    <name>gui::JobGuard</name>
    <message>
        <source>Das Laden der Dateien wird abgebrochen.</source>
        <translation>Loading the files is being cancelled.</translation>
    </message>
    <message>
        <source>Bitte warten: die Dateien werden geladen.</source>
        <translation>Please wait: the files are being loaded.</translation>
    </message>
    <message>
        <source>Bitte warten: der Scan läuft.</source>
        <translation>Please wait: a scan is running.</translation>
    </message>
    <message>
        <source>Bitte warten: das PDF wird gespeichert.</source>
        <translation>Please wait: the PDF is being saved.</translation>
    </message>
    <message>
        <source>Bitte warten: das durchsuchbare PDF wird erstellt.</source>
        <translation>Please wait: the searchable PDF is being made.</translation>
    </message>
    <message>
        <source>Das Entfernen der Leerseiten wird abgebrochen.</source>
        <translation>Removing the blank pages is being cancelled.</translation>
    </message>
    <message>
        <source>Bitte warten: die Leerseiten werden entfernt.</source>
        <translation>Please wait: the blank pages are being removed.</translation>
    </message>
    <message>
        <source>Bitte warten: die Seiten werden gedreht.</source>
        <translation>Please wait: the pages are being rotated.</translation>
    </message>
    <message>
        <source>Der laufende Vorgang wird abgebrochen.</source>
        <translation>The running task is being cancelled.</translation>
    </message>
    <message>
        <source>Bitte warten: ein Vorgang läuft noch.</source>
        <translation>Please wait: a task is still running.</translation>
    </message>
    <message>
        <source>Folionix wird danach beendet.</source>
        <translation>Folionix closes afterwards.</translation>
    </message>
    <message>
        <source>Der Scan wird abgebrochen.</source>
        <translation>The scan is being stopped.</translation>
    </message>
    <message>
        <source>Bitte warten: es wird gedruckt.</source>
        <translation>Please wait: printing.</translation>
    </message>
    <message>
        <source>Das Lesen der PDF-Dateien wird abgebrochen.</source>
        <translation>Reading the PDF files is being cancelled.</translation>
    </message>
    <message>
        <source>Bitte warten: die PDF-Dateien werden gelesen.</source>
        <translation>Please wait: the PDF files are being read.</translation>
    </message>
</context>
<context>
    <name>ocr::OcrHandoff</name>
    <message>
        <source>File not exists, Ocravo64.exe</source>
        <translation>File not exists, Ocravo64.exe</translation>
    </message>
    <message>
        <source>OCR Fehler</source>
        <translation>OCR error</translation>
    </message>
    <message>
        <source>Seite %1 ist sehr groß (%2 × %3 Bildpunkte): ihr Text wird auf einer verkleinerten Kopie erkannt.</source>
        <translation>Page %1 is very large (%2 × %3 pixels): its text is recognised on a reduced copy.</translation>
    </message>
    <message>
        <source>Die Sprachdaten für die Texterkennung in „%1“ sind nicht installiert. Bitte installieren Sie das Paket %2.</source>
        <translation>The recognition data for the language “%1” is not installed. Please install the package %2.</translation>
    </message>
</context>
<context>
    <name>ocr::TOcrMain</name>
    <message>
        <source>Starten Sie Folionix</source>
        <translation>Start Folionix</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&apos;%1&apos; ist kein gültiger Integerwert</source>
        <translation>&apos;%1&apos; is not a valid integer value</translation>
    </message>
    <message>
        <source>OCR Erkennung... Bitte etwas Geduld</source>
        <translation>OCR recognition... Please be patient</translation>
    </message>
</context>
<context>
    <name>output</name>
    <message>
        <source>Es sind keine Seiten zum speichern vorhanden!</source>
        <translation>There are no pages to save!</translation>
    </message>
    <message>
        <source>Das PDF konnte nicht gespeichert werden:
%1</source>
        <translation>The PDF could not be saved:
%1</translation>
    </message>
    <message>
        <source>Die Datei %1 kann nicht geschrieben werden.</source>
        <translation>The file %1 cannot be written.</translation>
    </message>
    <message>
        <source>Der Drucker &quot;%1&quot; kann nicht verwendet werden.</source>
        <translation>The printer &quot;%1&quot; cannot be used.</translation>
    </message>
    <message>
        <source>Es sind keine Seiten zu drucken.</source>
        <translation>There are no pages to print.</translation>
    </message>
    <message>
        <source>Der Drucker hat Blatt %1 nicht angenommen.</source>
        <translation>The printer did not accept sheet %1.</translation>
    </message>
    <message>
        <source>Seite %1 kann nicht gelesen werden.</source>
        <translation>Page %1 cannot be read.</translation>
    </message>
    <message>
        <source>Der Druckauftrag konnte nicht abgeschlossen werden.</source>
        <translation>The print job could not be completed.</translation>
    </message>
    <message>
        <source>Das PDF ist mit einem Kennwort geschützt.</source>
        <translation>The PDF is protected by a password.</translation>
    </message>
    <message>
        <source>Das PDF ist nicht lesbar oder zu stark beschädigt.</source>
        <translation>The PDF is unreadable or damaged beyond repair.</translation>
    </message>
    <message>
        <source>Die Datei kann nicht geöffnet werden.</source>
        <translation>The file cannot be opened.</translation>
    </message>
    <message>
        <source>Seite %1 ist zu groß (%2 × %3 Pixel).</source>
        <translation>Page %1 is too large (%2 × %3 pixels).</translation>
    </message>
    <message>
        <source>Die Seite konnte nicht übernommen werden.</source>
        <translation>The page could not be taken over.</translation>
    </message>
    <message>
        <source>Die Anfrage passt nicht zum Dokument.</source>
        <translation>The request does not fit the document.</translation>
    </message>
    <message>
        <source>Unbekannter Fehler.</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>Seite %1 kam leer zurück.</source>
        <translation>Page %1 came back empty.</translation>
    </message>
    <message>
        <source>Das PDF enthält keine Seiten.</source>
        <translation>The PDF has no pages.</translation>
    </message>
    <message>
        <source>%1: Seiten ausgelassen, die nicht gelesen werden konnten: %2 (%3)</source>
        <translation>%1: pages left out that could not be read: %2 (%3)</translation>
    </message>
    <message>
        <source>%1: Das PDF gibt %2 Seiten an; gelesen wurden die ersten %3.</source>
        <translation>%1: the PDF claims %2 pages; the first %3 were read.</translation>
    </message>
    <message>
        <source>PDF-Dateien können nicht gelesen werden: die Bibliothek %1 fehlt.</source>
        <translation>PDF files cannot be read: the library %1 is missing.</translation>
    </message>
    <message>
        <source>Der Dateiname ist kein gültiges UTF-8: %1</source>
        <translation>The file name is not valid UTF-8: %1</translation>
    </message>
    <message>
        <source>%1 ist ein Ordner, keine Datei.</source>
        <translation>%1 is a folder, not a file.</translation>
    </message>
    <message>
        <source>%1 ist ein Gerät, keine Datei; es wird nicht überschrieben.</source>
        <translation>%1 is a device, not a file; it is not overwritten.</translation>
    </message>
    <message>
        <source>%1 ist eine benannte Pipe, keine Datei; sie wird nicht überschrieben.</source>
        <translation>%1 is a named pipe, not a file; it is not overwritten.</translation>
    </message>
    <message>
        <source>%1 ist ein Socket, keine Datei; er wird nicht überschrieben.</source>
        <translation>%1 is a socket, not a file; it is not overwritten.</translation>
    </message>
    <message>
        <source>%1 ist keine gewöhnliche Datei; sie wird nicht überschrieben.</source>
        <translation>%1 is not a regular file; it is not overwritten.</translation>
    </message>
    <message>
        <source>Die Datei %1 ist schreibgeschützt; sie wird nicht überschrieben.</source>
        <translation>The file %1 is write-protected; it is not overwritten.</translation>
    </message>
    <message>
        <source>Den Ordner für %1 gibt es nicht.</source>
        <translation>The folder for %1 does not exist.</translation>
    </message>
    <message>
        <source>Im Ordner von %1 dürfen keine Dateien angelegt werden.</source>
        <translation>Files may not be created in the folder of %1.</translation>
    </message>
    <message>
        <source>Auf dem Datenträger ist kein Platz mehr.</source>
        <translation>There is no space left on the disk.</translation>
    </message>
    <message>
        <source>Der Datenträger ist schreibgeschützt.</source>
        <translation>The disk is write-protected.</translation>
    </message>
    <message>
        <source>Der Zugriff wurde verweigert.</source>
        <translation>Access was denied.</translation>
    </message>
    <message>
        <source>Der Datenträger meldet einen Ein-/Ausgabefehler.</source>
        <translation>The disk reports an input/output error.</translation>
    </message>
    <message>
        <source>Der Dateiname ist zu lang.</source>
        <translation>The file name is too long.</translation>
    </message>
    <message>
        <source>Die Datei ist zu groß für den Datenträger.</source>
        <translation>The file is too large for the disk.</translation>
    </message>
    <message>
        <source>Beim Schreiben ist ein Fehler aufgetreten.</source>
        <translation>An error occurred while writing.</translation>
    </message>
</context>
<context>
    <name>output::PrintController</name>
    <message>
        <source>Seite %1 von %2 wird gedruckt</source>
        <translation>Printing page %1 of %2</translation>
    </message>
    <message>
        <source>Gedruckt.</source>
        <translation>Printed.</translation>
    </message>
    <message>
        <source>Drucken fehlgeschlagen: %1</source>
        <translation>Printing failed: %1</translation>
    </message>
</context>
<context>
    <name>output::PrintPreviewDialog</name>
    <message>
        <source> Zoll</source>
        <translation> in</translation>
    </message>
    <message>
        <source>Papier</source>
        <translation>Paper</translation>
    </message>
    <message>
        <source>Hochformat</source>
        <translation>Portrait</translation>
    </message>
    <message>
        <source>Querformat</source>
        <translation>Landscape</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Ausrichtung</source>
        <translation>Orientation</translation>
    </message>
    <message>
        <source>Ränder</source>
        <translation>Margins</translation>
    </message>
    <message>
        <source>Oben</source>
        <translation>Top</translation>
    </message>
    <message>
        <source>Unten</source>
        <translation>Bottom</translation>
    </message>
    <message>
        <source>Rechts</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>Links</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Größe</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>An Seite anpassen</source>
        <translation>Fit to page</translation>
    </message>
    <message>
        <source>Originalgröße</source>
        <translation>Original size</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Zentriert</source>
        <translation>Centred</translation>
    </message>
    <message>
        <source>Oben links</source>
        <translation>Top left</translation>
    </message>
    <message>
        <source>Drucken…</source>
        <translation>Print…</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Die Ränder lassen auf dem Blatt keinen Platz.</source>
        <translation>The margins leave no room on the sheet.</translation>
    </message>
</context>
<context>
    <name>output::SaveController</name>
    <message>
        <source>PDF wird gespeichert: %1 %</source>
        <translation>Saving the PDF: %1 %</translation>
    </message>
    <message>
        <source>Gespeichert: %1</source>
        <translation>Saved: %1</translation>
    </message>
</context>
<context>
    <name>pages</name>
    <message>
        <source>%1 ist kein Ordner einer beendeten Folionix-Sitzung.</source>
        <translation>%1 is not the folder of an ended Folionix session.</translation>
    </message>
    <message>
        <source>In %1 sind keine Seiten wiederherzustellen.</source>
        <translation>There are no pages to recover in %1.</translation>
    </message>
</context>
<context>
    <name>pages::EditorTexts</name>
    <message>
        <source>Das Bild ist zu groß für die Bearbeitung: seine Arbeitskopie in 24 Bit Farbe wäre größer als 1 GB. Das Bild bleibt, wie es war.</source>
        <translation>The image is too large to edit: its 24-bit colour working copy would be larger than 1 GB. The image stays as it was.</translation>
    </message>
    <message>
        <source>Die Bilddaten der Seite können nicht mehr gelesen werden.</source>
        <translation>The page&apos;s image data can no longer be read.</translation>
    </message>
    <message>
        <source>Für diesen Schritt reicht der Arbeitsspeicher nicht. Das Bild bleibt, wie es war.</source>
        <translation>There is not enough memory for this step. The image stays as it was.</translation>
    </message>
    <message>
        <source>Die bearbeitete Seite ist nicht mehr in der Liste; das Bild wurde als neue Seite am Ende angefügt.</source>
        <translation>The edited page is no longer in the list; the image was added as a new page at the end.</translation>
    </message>
</context>
<context>
    <name>pages::PageCommands</name>
    <message>
        <source>Möchten Sie die ausgewählten Bilder wirklich löschen?</source>
        <translation>Do you really want to delete the selected images?</translation>
    </message>
    <message>
        <source>Möchten Sie alle Bilder wirklich löschen?</source>
        <translation>Do you really want to delete all images?</translation>
    </message>
    <message>
        <source>Die Datei &quot;%1&quot; konnte nicht gelesen werden.</source>
        <translation>The file &quot;%1&quot; could not be read.</translation>
    </message>
    <message>
        <source>%1 Dateien konnten nicht gelesen werden: %2</source>
        <translation>%1 files could not be read: %2</translation>
    </message>
    <message>
        <source>Beschädigt oder unvollständig, geladen so weit lesbar: %1</source>
        <translation>Damaged or incomplete, loaded as far as readable: %1</translation>
    </message>
</context>
<context>
    <name>pages::PagesController</name>
    <message>
        <source>Bilder öffnen</source>
        <translation>Open images</translation>
    </message>
    <message>
        <source>Bilder (%1)</source>
        <translation>Images (%1)</translation>
    </message>
    <message>
        <source>Alle Dateien (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>Eine Seite konnte nicht gedreht werden: ihre Bilddaten sind nicht mehr lesbar.</source>
        <translation>A page could not be rotated: its image data can no longer be read.</translation>
    </message>
</context>
<context>
    <name>pages::RecoveryController</name>
    <message>
        <source>Folionix wurde nicht ordnungsgemäß beendet. %1 Seiten vom %2 wiederherstellen?</source>
        <extracomment>%1 pages, %2 date and time of the last change</extracomment>
        <translation>Folionix was not shut down properly. Recover %1 pages from %2?</translation>
    </message>
    <message>
        <source>dd.MM.yyyy, HH:mm</source>
        <extracomment>date format of the recovery question (Qt&apos;s QDateTime::toString)</extracomment>
        <translation>yyyy-MM-dd, HH:mm</translation>
    </message>
    <message>
        <source>Die Wiederherstellungsdaten in %1 stammen von einer neueren Folionix-Version; sie werden nicht gelesen und bleiben erhalten.</source>
        <translation>The recovery data in %1 come from a newer Folionix version; they are not read and are kept.</translation>
    </message>
    <message>
        <source>Wiederherstellen</source>
        <translation>Recover</translation>
    </message>
    <message>
        <source>Verwerfen</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>Später</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>Die Seiten konnten nicht wiederhergestellt werden; sie bleiben für den nächsten Start erhalten.
%1</source>
        <translation>The pages could not be recovered; they are kept for the next start.
%1</translation>
    </message>
</context>
<context>
    <name>pages::TImagePreviewFm</name>
    <message>
        <source>Preview</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>100%</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Fit</translation>
    </message>
</context>
<context>
    <name>pages::TfmRGBKurve</name>
    <message>
        <source>die Datei endet mitten in den Kurven</source>
        <translation>the file ends in the middle of the curves</translation>
    </message>
    <message>
        <source>eine Kurve hat weniger als 2 Punkte</source>
        <translation>a curve has fewer than 2 points</translation>
    </message>
    <message>
        <source>die Kurven haben zusammen mehr als 58 Punkte</source>
        <translation>the curves have more than 58 points together</translation>
    </message>
    <message>
        <source>ein Wert ist größer als 255</source>
        <translation>a value is greater than 255</translation>
    </message>
    <message>
        <source>die Eingangswerte einer Kurve steigen nicht an</source>
        <translation>the input values of a curve do not increase</translation>
    </message>
    <message>
        <source>RGB Kurve</source>
        <translation>RGB Curve</translation>
    </message>
    <message>
        <source>RGB</source>
        <translation>RGB</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Green</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>Kanal zurücksetzen</source>
        <translation>Reset channel</translation>
    </message>
    <message>
        <source>Alles zurücksetzen</source>
        <translation>Reset all</translation>
    </message>
    <message>
        <source>Vorlagen</source>
        <translation>Presets</translation>
    </message>
    <message>
        <source>Neu</source>
        <translation>New</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Löschen</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Der Name „%1“ enthält „/“ oder „\“. Eine Vorlage wird immer im Vorlagenordner gespeichert; bitte wählen Sie einen Namen ohne diese Zeichen.</source>
        <translation>The name &quot;%1&quot; contains &quot;/&quot; or &quot;\&quot;. A preset is always saved in the preset folder; please choose a name without these characters.</translation>
    </message>
    <message>
        <source>Der Name „%1“ beginnt mit einem Punkt. Solche Dateien sind versteckt und fehlen nach einem Neustart in der Liste; bitte wählen Sie einen anderen Namen.</source>
        <translation>The name &quot;%1&quot; starts with a dot. Such files are hidden and would be missing from the list after a restart; please choose another name.</translation>
    </message>
    <message>
        <source>Die Vorlage „%1“ konnte nicht gespeichert werden: es gibt keinen Ordner für Vorlagen.</source>
        <translation>The preset &quot;%1&quot; could not be saved: there is no folder for presets.</translation>
    </message>
    <message>
        <source>Die Vorlage „%1“ konnte nicht gespeichert werden: %2</source>
        <translation>The preset &quot;%1&quot; could not be saved: %2</translation>
    </message>
    <message>
        <source>Die Vorlage „%1“ konnte nicht gelesen werden: %2</source>
        <translation>The preset &quot;%1&quot; could not be read: %2</translation>
    </message>
    <message>
        <source>Unsupported file format</source>
        <translation>Unsupported file format</translation>
    </message>
    <message>
        <source>Die Vorlage „%1“ ist beschädigt (%2) und wurde nicht geladen.</source>
        <translation>The preset &quot;%1&quot; is damaged (%2) and was not loaded.</translation>
    </message>
    <message>
        <source>Kurven Name</source>
        <translation>Curve name</translation>
    </message>
    <message>
        <source>Vergeben Sie einen eindeutigen Namen</source>
        <translation>Enter a unique name</translation>
    </message>
    <message>
        <source>Möchten Sie dies Vorlage löschen?</source>
        <translation>Do you want to delete this preset?</translation>
    </message>
    <message>
        <source>Die Vorlage „%1“ konnte nicht gelöscht werden: %2</source>
        <translation>The preset &quot;%1&quot; could not be deleted: %2</translation>
    </message>
</context>
<context>
    <name>pages::TfmRotateDlg</name>
    <message>
        <source>Bild drehen</source>
        <translation>Rotate image</translation>
    </message>
    <message>
        <source>Übernehmen</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Bildgröße erhalten</source>
        <translation>Keep image size</translation>
    </message>
</context>
<context>
    <name>scan</name>
    <message>
        <source>Der Scanner unterstützt diesen Vorgang nicht.</source>
        <translation>The scanner does not support this operation.</translation>
    </message>
    <message>
        <source>Der Scanvorgang wurde abgebrochen.</source>
        <translation>The scan was cancelled.</translation>
    </message>
    <message>
        <source>Der Scanner ist belegt.</source>
        <translation>The scanner is busy.</translation>
    </message>
    <message>
        <source>Der Scanner lehnt die Einstellungen ab.</source>
        <translation>The scanner refuses the settings.</translation>
    </message>
    <message>
        <source>Der Scanner hat keine Bilddaten geliefert.</source>
        <translation>The scanner delivered no image data.</translation>
    </message>
    <message>
        <source>Papierstau im Einzug.</source>
        <translation>Paper jam in the document feeder.</translation>
    </message>
    <message>
        <source>Im Einzug liegt kein Papier.</source>
        <translation>There is no paper in the document feeder.</translation>
    </message>
    <message>
        <source>Die Abdeckung des Scanners ist offen.</source>
        <translation>The scanner cover is open.</translation>
    </message>
    <message>
        <source>Die Verbindung zum Scanner ist gestört.</source>
        <translation>Communication with the scanner failed.</translation>
    </message>
    <message>
        <source>Nicht genug Arbeitsspeicher.</source>
        <translation>Not enough memory.</translation>
    </message>
    <message>
        <source>Der Zugriff auf den Scanner wurde verweigert.</source>
        <translation>Access to the scanner was denied.</translation>
    </message>
    <message>
        <source>Die Lampe des Scanners wärmt sich noch auf.</source>
        <translation>The scanner lamp is still warming up.</translation>
    </message>
    <message>
        <source>Der Scanner ist für den Transport verriegelt.</source>
        <translation>The scanner is locked for transport.</translation>
    </message>
    <message>
        <source>Der Scanner liefert ein nicht unterstütztes Bildformat.</source>
        <translation>The scanner delivers an image format that is not supported.</translation>
    </message>
    <message>
        <source>Der Scanner ist nicht verbunden.</source>
        <translation>The scanner is not connected.</translation>
    </message>
    <message>
        <source>Unbekannter Scannerstatus %1</source>
        <translation>Unknown scanner status %1</translation>
    </message>
    <message>
        <source>Scanner ...</source>
        <translation>Scanner ...</translation>
    </message>
    <message>
        <source>Wählen Sie einen Scanner aus!</source>
        <translation>Select a scanner!</translation>
    </message>
    <message>
        <source>Der Scanner konnte nicht geöffnet werden.</source>
        <translation>The scanner could not be opened.</translation>
    </message>
    <message>
        <source>Scan Fehler: </source>
        <translation>Scan error: </translation>
    </message>
    <message>
        <source>Der Scanner-Treiber ist abgestürzt.</source>
        <translation>The scanner driver has crashed.</translation>
    </message>
    <message>
        <source>Der Scanner antwortet nicht mehr.</source>
        <translation>The scanner is not responding any more.</translation>
    </message>
</context>
<context>
    <name>scan::ScannerOptionsDialog</name>
    <message>
        <source>Farbmodus</source>
        <translation>Colour mode</translation>
    </message>
    <message>
        <source>Farbtiefe</source>
        <translation>Bit depth</translation>
    </message>
    <message>
        <source>Auflösung</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>Auflösung waagerecht</source>
        <translation>Horizontal resolution</translation>
    </message>
    <message>
        <source>Auflösung senkrecht</source>
        <translation>Vertical resolution</translation>
    </message>
    <message>
        <source>Quelle</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Scanbereich links</source>
        <translation>Scan area left</translation>
    </message>
    <message>
        <source>Scanbereich oben</source>
        <translation>Scan area top</translation>
    </message>
    <message>
        <source>Scanbereich rechts</source>
        <translation>Scan area right</translation>
    </message>
    <message>
        <source>Scanbereich unten</source>
        <translation>Scan area bottom</translation>
    </message>
    <message>
        <source>Scanner-Einstellungen – %1</source>
        <translation>Scanner settings – %1</translation>
    </message>
    <message>
        <source>Scannen</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>Weitere Einstellungen</source>
        <translation>More settings</translation>
    </message>
    <message>
        <source>de</source>
        <extracomment>The gettext language code for scanner option texts: de in German, en in English.</extracomment>
        <translation>en</translation>
    </message>
    <message>
        <source>Angaben kopieren</source>
        <translation>Copy details</translation>
    </message>
    <message>
        <source>Den Scanner und alle seine Einstellungen als Text in die Zwischenablage legen, etwa für eine Fehlermeldung</source>
        <translation>Put the scanner and all its settings on the clipboard as text, for a bug report, say</translation>
    </message>
</context>
<context>
    <name>update::TfmUpdateCheck</name>
    <message>
        <source>Folionix Updates</source>
        <translation>Folionix Updates</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Nach Updates Suchen</source>
        <translation>Search for updates</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>update::Transfer</name>
    <message>
        <source>Zeitüberschreitung: %1 s lang keine Daten vom Server</source>
        <translation>Timeout: no data from the server for %1 s</translation>
    </message>
</context>
<context>
    <name>update::UpdateCheck</name>
    <message>
        <source>Prüfe auf Updates..</source>
        <translation>Checking for updates..</translation>
    </message>
    <message>
        <source>Die Update-Information wird nur über https abgerufen, nicht von %1</source>
        <translation>The update information is fetched over https only, not from %1</translation>
    </message>
    <message>
        <source>Im Moment ist kein Update verfügbar</source>
        <translation>No update is available at the moment</translation>
    </message>
    <message>
        <source>Die Update-Information ist größer als %1 Bytes und wird nicht gelesen</source>
        <translation>The update information is larger than %1 bytes and is not read</translation>
    </message>
    <message>
        <source>Die Suche nach Updates wurde abgebrochen</source>
        <translation>The search for updates was cancelled</translation>
    </message>
    <message>
        <source>Neuere Version: </source>
        <translation>Newer version: </translation>
    </message>
    <message>
        <source>Klicken Sie auf Update, um eine neuere Version von Folionix zu erhalten</source>
        <translation>Click Update to get a newer version of Folionix</translation>
    </message>
    <message>
        <source>Die Update-Seite ist keine Web-Adresse und wird nicht geöffnet: %1</source>
        <translation>The update page is not a web address and is not opened: %1</translation>
    </message>
    <message>
        <source>Das Setup wird nur über http oder https geladen, nicht von %1</source>
        <translation>The setup is downloaded over http or https only, not from %1</translation>
    </message>
    <message>
        <source>Die Prüfsumme des Setups in der Update-Information ist ungültig</source>
        <translation>The setup&apos;s checksum in the update information is not valid</translation>
    </message>
    <message>
        <source>Das Setup von %1 kann nicht geprüft werden: keine https-Adresse und keine Prüfsumme</source>
        <translation>The setup from %1 cannot be verified: no https address and no checksum</translation>
    </message>
    <message>
        <source>Der Dateiname des Setups ist ungültig: %1</source>
        <translation>The setup&apos;s file name is not valid: %1</translation>
    </message>
    <message>
        <source>Für das Setup konnte kein Ordner angelegt werden</source>
        <translation>No folder could be created for the setup</translation>
    </message>
    <message>
        <source>Das Setup konnte nicht gespeichert werden: %1</source>
        <translation>The setup could not be saved: %1</translation>
    </message>
    <message>
        <source>Der Download wurde abgebrochen</source>
        <translation>The download was cancelled</translation>
    </message>
    <message>
        <source>Das Setup ist größer als 1 GiB und wird nicht geladen</source>
        <translation>The setup is larger than 1 GiB and is not downloaded</translation>
    </message>
    <message>
        <source>Die Prüfsumme des Setups stimmt nicht mit der Update-Information überein; das Setup wurde gelöscht</source>
        <translation>The setup&apos;s checksum does not match the update information; the setup was deleted</translation>
    </message>
    <message>
        <source>Bitte downloade und installiere das Setup von </source>
        <translation>Please download and install the setup from </translation>
    </message>
    <message>
        <source>Möchten Sie jetzt Folionix aktualisieren?</source>
        <translation>Do you want to update Folionix now?</translation>
    </message>
    <message>
        <source>Das Setup konnte nicht gestartet werden: %1</source>
        <translation>The setup could not be started: %1</translation>
    </message>
</context>
</TS>
