// Message texts of the Central and Eastern European languages, Greek and Turkish.
#include "imaging/core/qxkutils_messages.h"

namespace imaging {

// Fills the Greek texts by passing one position-keyed table to StoreMessages under msGreek.
// Identical words at different indices stay separate entries: "Κλείσιμο" sits at both 78 and 119,
// and "Τιμή" at both 11 and 103. Each index is its own slot, so neither duplicate can be dropped
// without shifting the rest.
void FillMessagesGreek()
{
    static const TQXMessageTexts texts = {
        /*   0 */ u"Προεπισκόπηση", u"Αρχική", u"Αποτέλεσμα", u"OK", u"Άκυρο", u"Κλείδωμα προεπισκόπησης",
        /*   6 */ u"Αντιγραφή αποτελέσματος στην αρχική", u"Αντίθεση", u"Φωτεινότητα", u"Απόχρωση", u"Κορεσμός",
        /*  11 */ u"Τιμή", u"Βασικό χρώμα", u"Νέο χρώμα", u"Λαμπρότητα", u"Κόκκινο", u"Πράσινο", u"Μπλε",
        /*  18 */ u"Τιμές φίλτρου", u"Προεπιλογές", u"Διαιρέτης", u"Φόρτωση", u"Αποθήκευση", u"Εξισορρόπηση",
        /*  24 */ u"Κατώφλι", u"Εξίσωση", u"Ιστόγραμμα", u"Γκρι", u"Φως", u"Αριστερά", u"Πάνω", u"Πλάτος",
        /*  32 */ u"Ύψος", u"Χρώμα", u"Ποσοστό αρχικής εικόνας", u"Φακός", u"Διάθλαση",
        /*  37 */ u"Προεπισκόπηση παραμέτρων", u"Ποιότητα", u"Μέθοδος DCT", u"Συντελεστής εξομάλυνσης",
        /*  41 */ u"Κλίμακα του γκρι", u"Βέλτιστο Huffman", u"Αρχικό μέγεθος", u"Συμπιεσμένο μέγεθος",
        /*  45 */ u"Για προχωρημένους", u"Προοδευτική", u"Συμπίεση", u"Δείκτης εικόνας", u"Φωτομετρία",
        /*  50 */ u"Πληροφορίες σαρωμένου εγγράφου", u"Όνομα", u"Περιγραφή", u"Όνομα σελίδας",
        /*  54 */ u"Αριθμός σελίδας", u"από", u"Οριζ. θέση (ίντσες)", u"Κάθ. θέση (ίντσες)", u"Χρώματα",
        /*  59 */ u"Διαφανές", u"Διαφανές χρώμα", u"Πεπλεγμένο", u"Φόντο", u"Οριζ. θέση", u"Κάθ. θέση",
        /*  65 */ u"Χρόνος καθυστέρησης", u"Φίλτρο", u"Κύμα", u"Εύρος", u"Μήκος κύματος", u"Φάση",
        /*  71 */ u"Ανακλαστικό", u"Φίλτρο χρήστη", u"Μορφολογικά φίλτρα", u"Μέγεθος παραθύρου", u"Μέγιστο",
        /*  76 */ u"Ελάχιστο", u"Άνοιγμα", u"Κλείσιμο", u"Περιστροφή", u"Αναστροφή", u"Οριζόντια", u"Κάθετα",
        /*  83 */ u"Εικόνα στο πεδίο συχνοτήτων", u"Επιλέξτε την περιοχή για καθαρισμό", u"Απαλοιφή",
        /*  86 */ u"Επαναφορά", u"Κίνηση", u"Φόρτωση φίλτρου", u"Αποθήκευση φίλτρου", u"Χάρτης ανάγλυφου",
        /*  91 */ u"Εκτύπωση", u"Περιθώρια", u"ίντσες", u"Δεξιά", u"Κάτω", u"Θέση", u"Μέγεθος", u"Κανονικό",
        /*  99 */ u"Προσαρμογή στη σελίδα", u"Επέκταση στη σελίδα", u"Καθορισμένο μέγεθος", u"Διόρθωση γάμμα",
        /* 103 */ u"Τιμή", u"Ρύθμιση εκτύπωσης", u"Αριστερό περιθώριο", u"Επάνω περιθώριο", u"Δεξί περιθώριο",
        /* 108 */ u"Κάτω περιθώριο", u"Θέση/μέγεθος", u"Πάνω αριστερά", u"Πάνω κέντρο", u"Πάνω δεξιά",
        /* 113 */ u"Κέντρο αριστερά", u"Κέντρο", u"Κέντρο δεξιά", u"Κάτω αριστερά", u"Κάτω κέντρο",
        /* 118 */ u"Κάτω δεξιά", u"Κλείσιμο", u"Εφαρμογή", u"Μονάδες μέτρησης", u"Μονάδες", u"Ρυθμός",
        /* 124 */ u"Όλα τα γραφικά", u"Video for Windows", u"Αρχείο", u"Μνήμη",
        /* 128 */ u"Ενημερώνει αυτόματα την προεπισκόπηση με τις αλλαγές που επιλέξατε", u"Εκτύπωση όλων",
        /* 130 */ u"Εκτύπωση επιλεγμένων", u"Κοινά αρχεία γραφικών", u"Όλα τα αρχεία", u"HSV", u"HSL", u"RGB",
        /* 136 */ u"FFT", u"Όξυνση", u"Κανάλια", u"pixel", u"καρέ", u"bit", u"byte", u"dpi", u"KB",
        /* 145 */ u"Προσαρμογή",
    };
    // texts is a function-local static, and its literals have static storage as well. Both outlive
    // this call, so anything StoreMessages keeps from them is still valid after the function
    // returns and on later calls.
    StoreMessages(msGreek, texts);
}

// Fills the Russian texts and passes them under msRussian. This table keeps every slot the others
// have, in the same order. Index 78 ("Замыкание") and index 119 ("Закрыть") are separate messages
// even where another language uses one word for both.
void FillMessagesRussian()
{
    // Units at 139 to 144 are short forms. Row 135 runs "RGB" 135, "FFT" 136, "Резкость" 137 and
    // "Каналы" 138, then "пикс." 139 through "КБ" 144. "dpi" at 143 keeps its Latin spelling.
    // "Вписать" stands alone at 145, the last index in every table of this document.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Просмотр", u"Исходное", u"Результат", u"OK", u"Отмена", u"Закрепить просмотр",
        /*   6 */ u"Копировать результат в исходное", u"Контраст", u"Яркость", u"Оттенок", u"Насыщенность",
        /*  11 */ u"Значение", u"Базовый цвет", u"Новый цвет", u"Светимость", u"Красный", u"Зелёный", u"Синий",
        /*  18 */ u"Значения фильтра", u"Предустановки", u"Делитель", u"Загрузить", u"Сохранить", u"Выравнивание",
        /*  24 */ u"Порог", u"Выровнять", u"Гистограмма", u"Серый", u"Свет", u"Слева", u"Сверху", u"Ширина",
        /*  32 */ u"Высота", u"Цвет", u"Доля исходного изображения", u"Линза", u"Преломление",
        /*  37 */ u"Просмотр параметров", u"Качество", u"Метод DCT", u"Коэффициент сглаживания",
        /*  41 */ u"Оттенки серого", u"Оптимальный Хаффман", u"Исходный размер", u"Сжатый размер",
        /*  45 */ u"Дополнительно", u"Прогрессивный", u"Сжатие", u"Номер изображения", u"Фотометрия",
        /*  50 */ u"Сведения о сканированном документе", u"Имя", u"Описание", u"Имя страницы",
        /*  54 */ u"Номер страницы", u"из", u"Гориз. позиция (дюймы)", u"Верт. позиция (дюймы)", u"Цвета",
        /*  59 */ u"Прозрачный", u"Прозрачный цвет", u"Чересстрочный", u"Фон", u"Гориз. позиция",
        /*  64 */ u"Верт. позиция", u"Задержка", u"Фильтр", u"Волна", u"Амплитуда", u"Длина волны", u"Фаза",
        /*  71 */ u"Отражение", u"Пользовательский фильтр", u"Морфологические фильтры", u"Размер окна",
        /*  75 */ u"Максимум", u"Минимум", u"Размыкание", u"Замыкание", u"Повернуть", u"Отразить",
        /*  81 */ u"По горизонтали", u"По вертикали", u"Изображение в частотной области",
        /*  84 */ u"Выберите область для очистки", u"Очистить", u"Сбросить", u"Анимировать",
        /*  88 */ u"Загрузить фильтр", u"Сохранить фильтр", u"Карта рельефа", u"Печать", u"Поля", u"дюймы",
        /*  94 */ u"Справа", u"Снизу", u"Положение", u"Размер", u"Обычный", u"По размеру страницы",
        /* 100 */ u"Растянуть на страницу", u"Заданный размер", u"Гамма-коррекция", u"Значение",
        /* 104 */ u"Параметры печати", u"Левое поле", u"Верхнее поле", u"Правое поле", u"Нижнее поле",
        /* 109 */ u"Положение/размер", u"Сверху слева", u"Сверху по центру", u"Сверху справа",
        /* 113 */ u"По центру слева", u"По центру", u"По центру справа", u"Снизу слева", u"Снизу по центру",
        /* 118 */ u"Снизу справа", u"Закрыть", u"Применить", u"Единицы измерения", u"Единицы", u"Частота",
        /* 124 */ u"Все изображения", u"Video for Windows", u"Файл", u"Память",
        /* 128 */ u"Автоматически обновляет просмотр с выбранными изменениями", u"Печатать все",
        /* 130 */ u"Печатать выбранные", u"Распространённые графические файлы", u"Все файлы", u"HSV", u"HSL",
        /* 135 */ u"RGB", u"FFT", u"Резкость", u"Каналы", u"пикс.", u"кадров", u"бит", u"байт", u"dpi", u"КБ",
        /* 145 */ u"Вписать",
    };
    // The static table is initialized on the first call only, so repeated calls hand StoreMessages
    // the same object under msRussian rather than a rebuilt one.
    StoreMessages(msRussian, texts);
}

// Fills the Polish table and passes it under msPolish. The nullptr is a placeholder that keeps
// later texts in place. Row 118 runs "Prawy dolny" 118 through "Jednostki" 122, then the null at
// 123, so "Wszystkie grafiki" stays at 124. Deleting the placeholder would pull 124 to 145 down by
// one and leave the last slot empty.
void FillMessagesPolish()
{
    // Index 123 has no Polish text: the English one is shown.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Podgląd", u"Oryginał", u"Wynik", u"OK", u"Anuluj", u"Zablokuj podgląd",
        /*   6 */ u"Kopiuj wynik do oryginału", u"Kontrast", u"Jasność", u"Odcień", u"Nasycenie", u"Wartość",
        /*  12 */ u"Kolor bazowy", u"Nowy kolor", u"Luminancja", u"Czerwony", u"Zielony", u"Niebieski",
        /*  18 */ u"Wartości filtra", u"Ustawienia wstępne", u"Dzielnik", u"Wczytaj", u"Zapisz", u"Wyrównanie",
        /*  24 */ u"Próg", u"Wyrównaj", u"Histogram", u"Szary", u"Światło", u"Od lewej", u"Od góry", u"Szerokość",
        /*  32 */ u"Wysokość", u"Kolor", u"Udział obrazu oryginalnego", u"Soczewka", u"Załamanie",
        /*  37 */ u"Podgląd parametrów", u"Jakość", u"Metoda DCT", u"Współczynnik wygładzania",
        /*  41 */ u"Skala szarości", u"Optymalny Huffman", u"Rozmiar oryginalny", u"Rozmiar po kompresji",
        /*  45 */ u"Zaawansowane", u"Progresywny", u"Kompresja", u"Indeks obrazu", u"Fotometria",
        /*  50 */ u"Informacje o zeskanowanym dokumencie", u"Nazwa", u"Opis", u"Nazwa strony", u"Numer strony",
        /*  55 */ u"z", u"Poz. pozioma (cale)", u"Poz. pionowa (cale)", u"Kolory", u"Przezroczysty",
        /*  60 */ u"Kolor przezroczysty", u"Z przeplotem", u"Tło", u"Poz. pozioma", u"Poz. pionowa",
        /*  65 */ u"Opóźnienie", u"Filtr", u"Fala", u"Amplituda", u"Długość fali", u"Faza", u"Odbicie",
        /*  72 */ u"Filtr użytkownika", u"Filtry morfologiczne", u"Rozmiar okna", u"Maksimum", u"Minimum",
        /*  77 */ u"Otwarcie", u"Zamknięcie", u"Obróć", u"Odbij", u"Poziomo", u"Pionowo",
        /*  83 */ u"Obraz w dziedzinie częstotliwości", u"Zaznacz obszar do oczyszczenia", u"Wyczyść",
        /*  86 */ u"Resetuj", u"Animuj", u"Wczytaj filtr", u"Zapisz filtr", u"Mapa wypukłości", u"Drukuj",
        /*  92 */ u"Marginesy", u"cale", u"Od prawej", u"Od dołu", u"Położenie", u"Rozmiar", u"Normalny",
        /*  99 */ u"Dopasuj do strony", u"Rozciągnij na stronę", u"Określony rozmiar", u"Korekcja gamma",
        /* 103 */ u"Wartość", u"Ustawienia wydruku", u"Lewy margines", u"Górny margines", u"Prawy margines",
        /* 108 */ u"Dolny margines", u"Położenie/rozmiar", u"Lewy górny", u"Środek u góry", u"Prawy górny",
        /* 113 */ u"Środek z lewej", u"Środek", u"Środek z prawej", u"Lewy dolny", u"Środek u dołu",
        /* 118 */ u"Prawy dolny", u"Zamknij", u"Zastosuj", u"Jednostki miary", u"Jednostki", nullptr,
        /* 124 */ u"Wszystkie grafiki", u"Video for Windows", u"Plik", u"Pamięć",
        /* 128 */ u"Automatycznie aktualizuje podgląd wybranymi zmianami", u"Drukuj wszystko",
        /* 130 */ u"Drukuj zaznaczone", u"Popularne pliki graficzne", u"Wszystkie pliki", u"HSV", u"HSL",
        /* 135 */ u"RGB", u"FFT", u"Wyostrz", u"Kanały", u"piksel", u"klatki", u"bit", u"bajt", u"dpi", u"KB",
        /* 145 */ u"Dopasuj",
    };
    // The null entry reaches StoreMessages unchanged inside the table. Whatever is done about the
    // empty slot happens in that call, not in this function.
    StoreMessages(msPolish, texts);
}

// Fills the Czech texts and passes them under msCzech. Where the Polish table leaves 123 null,
// this one fills it with the English word "Rate" itself. That slot therefore carries a real string
// rather than a placeholder.
void FillMessagesCzech()
{
    // Rows here are packed differently from other tables, so markers cannot be copied across
    // languages. Row 126 holds "Soubor" 126, "Paměť" 127, the long hint at 128 and "Tisknout vše"
    // 129. When editing, count literals from the nearest marker of this table.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Náhled", u"Originál", u"Výsledek", u"OK", u"Storno", u"Uzamknout náhled",
        /*   6 */ u"Kopírovat výsledek do originálu", u"Kontrast", u"Jas", u"Odstín", u"Sytost", u"Hodnota",
        /*  12 */ u"Základní barva", u"Nová barva", u"Světelnost", u"Červená", u"Zelená", u"Modrá",
        /*  18 */ u"Hodnoty filtru", u"Předvolby", u"Dělitel", u"Načíst", u"Uložit", u"Vyrovnání", u"Práh",
        /*  25 */ u"Vyrovnat", u"Histogram", u"Šedá", u"Světlo", u"Vlevo", u"Nahoře", u"Šířka", u"Výška",
        /*  33 */ u"Barva", u"Podíl původního obrázku", u"Čočka", u"Lom", u"Náhled parametrů", u"Kvalita",
        /*  39 */ u"Metoda DCT", u"Faktor vyhlazení", u"Stupně šedi", u"Optimální Huffman", u"Původní velikost",
        /*  44 */ u"Komprimovaná velikost", u"Upřesnit", u"Progresivní", u"Komprese", u"Index obrázku",
        /*  49 */ u"Fotometrie", u"Informace o naskenovaném dokumentu", u"Název", u"Popis", u"Název stránky",
        /*  54 */ u"Číslo stránky", u"z", u"Vodor. poloha (palce)", u"Svislá poloha (palce)", u"Barvy",
        /*  59 */ u"Průhledný", u"Průhledná barva", u"Prokládaný", u"Pozadí", u"Vodor. poloha", u"Svislá poloha",
        /*  65 */ u"Prodleva", u"Filtr", u"Vlna", u"Amplituda", u"Vlnová délka", u"Fáze", u"Odrazivý",
        /*  72 */ u"Uživatelský filtr", u"Morfologické filtry", u"Velikost okna", u"Maximum", u"Minimum",
        /*  77 */ u"Otevření", u"Uzavření", u"Otočit", u"Převrátit", u"Vodorovně", u"Svisle",
        /*  83 */ u"Obraz ve frekvenční oblasti", u"Vyberte oblast k vyčištění", u"Vymazat", u"Obnovit",
        /*  87 */ u"Animovat", u"Načíst filtr", u"Uložit filtr", u"Reliéfní mapa", u"Tisk", u"Okraje", u"palce",
        /*  94 */ u"Vpravo", u"Dole", u"Poloha", u"Velikost", u"Normální", u"Přizpůsobit stránce",
        /* 100 */ u"Roztáhnout na stránku", u"Zadaná velikost", u"Korekce gama", u"Hodnota", u"Nastavení tisku",
        /* 105 */ u"Levý okraj", u"Horní okraj", u"Pravý okraj", u"Dolní okraj", u"Umístění/velikost",
        /* 110 */ u"Vlevo nahoře", u"Nahoře uprostřed", u"Vpravo nahoře", u"Vlevo uprostřed", u"Uprostřed",
        /* 115 */ u"Vpravo uprostřed", u"Vlevo dole", u"Dole uprostřed", u"Vpravo dole", u"Zavřít", u"Použít",
        /* 121 */ u"Měrné jednotky", u"Jednotky", u"Rate", u"Všechny obrázky", u"Video for Windows",
        /* 126 */ u"Soubor", u"Paměť", u"Automaticky aktualizuje náhled podle zvolených změn", u"Tisknout vše",
        /* 130 */ u"Tisknout vybrané", u"Běžné grafické soubory", u"Všechny soubory", u"HSV", u"HSL", u"RGB",
        /* 136 */ u"FFT", u"Zostřit", u"Kanály", u"pixel", u"snímků", u"bit", u"bajt", u"dpi", u"kB",
        /* 145 */ u"Přizpůsobit",
    };
    // The language id and the table travel together in this call. A function copied to add a
    // language must change both, or the new texts go out under msCzech.
    StoreMessages(msCzech, texts);
}

// Fills the Turkish texts and passes them under msTurkish. Even short fixed labels are translated:
// slot 3 is "Tamam" where English has "OK". Slot 55 holds "/" where English has "of", so a slot
// may be a single symbol rather than a word.
void FillMessagesTurkish()
{
    // Row 12 carries seven literals: "Temel renk" 12 through "Mavi" 17, plus "Filtre değerleri"
    // 18. The next marker is therefore 19, not 18 as in the Greek table. Each table's markers
    // follow its own row lengths.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Önizleme", u"Orijinal", u"Sonuç", u"Tamam", u"İptal", u"Önizlemeyi kilitle",
        /*   6 */ u"Sonucu orijinale kopyala", u"Karşıtlık", u"Parlaklık", u"Ton", u"Doygunluk", u"Değer",
        /*  12 */ u"Temel renk", u"Yeni renk", u"Işıklılık", u"Kırmızı", u"Yeşil", u"Mavi", u"Filtre değerleri",
        /*  19 */ u"Hazır ayarlar", u"Bölen", u"Yükle", u"Kaydet", u"Eşitleme", u"Eşik", u"Eşitle",
        /*  26 */ u"Histogram", u"Gri", u"Işık", u"Sol", u"Üst", u"Genişlik", u"Yükseklik", u"Renk",
        /*  34 */ u"Orijinal görüntü oranı", u"Mercek", u"Kırılma", u"Parametre önizlemesi", u"Kalite",
        /*  39 */ u"DCT yöntemi", u"Yumuşatma katsayısı", u"Gri tonlama", u"En iyi Huffman", u"Orijinal boyut",
        /*  44 */ u"Sıkıştırılmış boyut", u"Gelişmiş", u"Aşamalı", u"Sıkıştırma", u"Görüntü dizini",
        /*  49 */ u"Fotometrik", u"Taranan belge bilgisi", u"Ad", u"Açıklama", u"Sayfa adı", u"Sayfa numarası",
        /*  55 */ u"/", u"Yatay konum (inç)", u"Dikey konum (inç)", u"Renkler", u"Saydam", u"Saydam renk",
        /*  61 */ u"Geçmeli", u"Arka plan", u"Yatay konum", u"Dikey konum", u"Gecikme süresi", u"Filtre",
        /*  67 */ u"Dalga", u"Genlik", u"Dalga boyu", u"Faz", u"Yansıtıcı", u"Kullanıcı filtresi",
        /*  73 */ u"Morfolojik filtreler", u"Pencere boyutu", u"En büyük", u"En küçük", u"Açma", u"Kapama",
        /*  79 */ u"Döndür", u"Çevir", u"Yatay", u"Dikey", u"Frekans alanı görüntüsü",
        /*  84 */ u"Temizlenecek bölgeyi seçin", u"Temizle", u"Sıfırla", u"Canlandır", u"Filtre yükle",
        /*  89 */ u"Filtreyi kaydet", u"Kabartma haritası", u"Yazdır", u"Kenar boşlukları", u"inç", u"Sağ",
        /*  95 */ u"Alt", u"Konum", u"Boyut", u"Normal", u"Sayfaya sığdır", u"Sayfaya uzat", u"Belirtilen boyut",
        /* 102 */ u"Gama düzeltmesi", u"Değer", u"Yazdırma ayarları", u"Sol kenar boşluğu",
        /* 106 */ u"Üst kenar boşluğu", u"Sağ kenar boşluğu", u"Alt kenar boşluğu", u"Konum/boyut", u"Sol üst",
        /* 111 */ u"Üst orta", u"Sağ üst", u"Sol orta", u"Orta", u"Sağ orta", u"Sol alt", u"Alt orta",
        /* 118 */ u"Sağ alt", u"Kapat", u"Uygula", u"Ölçü birimleri", u"Birimler", u"Oran", u"Tüm grafikler",
        /* 125 */ u"Video for Windows", u"Dosya", u"Bellek",
        /* 128 */ u"Önizlemeyi seçtiğiniz değişikliklerle otomatik olarak günceller", u"Tümünü yazdır",
        /* 130 */ u"Seçileni yazdır", u"Yaygın grafik dosyaları", u"Tüm dosyalar", u"HSV", u"HSL", u"RGB",
        /* 136 */ u"FFT", u"Keskinleştir", u"Kanallar", u"piksel", u"kare", u"bit", u"bayt", u"dpi", u"KB",
        /* 145 */ u"Sığdır",
    };
    // The u prefix makes every literal UTF-16. Turkish dotted "İ" in "İptal" (4) and dotless "ı"
    // in "Işık" (28) stay distinct code units in the table passed to StoreMessages.
    StoreMessages(msTurkish, texts);
}

// Fills the Hungarian texts and passes them under msHungarian. Like the Turkish and Finnish
// tables, slot 55 is "/". Slot 123 is the translated "Arány" rather than a null or an English
// word.
void FillMessagesHungarian()
{
    // Row 11 carries eight literals: "Érték" 11, "Alapszín" 12 … "Kék" 17, "Szűrőértékek" 18. The
    // next row therefore starts at 19. "Igazítás" at 145 and "Igazítás az oldalhoz" at 99 are
    // separate slots even though one contains the other.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Előnézet", u"Eredeti", u"Eredmény", u"OK", u"Mégse", u"Előnézet rögzítése",
        /*   6 */ u"Eredmény másolása az eredetibe", u"Kontraszt", u"Fényerő", u"Színárnyalat", u"Telítettség",
        /*  11 */ u"Érték", u"Alapszín", u"Új szín", u"Fénysűrűség", u"Vörös", u"Zöld", u"Kék", u"Szűrőértékek",
        /*  19 */ u"Előbeállítások", u"Osztó", u"Betöltés", u"Mentés", u"Kiegyenlítés", u"Küszöb",
        /*  25 */ u"Kiegyenlít", u"Hisztogram", u"Szürke", u"Fény", u"Bal", u"Felső", u"Szélesség",
        /*  32 */ u"Magasság", u"Szín", u"Eredeti kép aránya", u"Lencse", u"Fénytörés",
        /*  37 */ u"Paraméterek előnézete", u"Minőség", u"DCT-módszer", u"Simítási tényező",
        /*  41 */ u"Szürkeárnyalatos", u"Optimális Huffman", u"Eredeti méret", u"Tömörített méret",
        /*  45 */ u"Speciális", u"Progresszív", u"Tömörítés", u"Képindex", u"Fotometria",
        /*  50 */ u"Beolvasott dokumentum adatai", u"Név", u"Leírás", u"Oldal neve", u"Oldalszám", u"/",
        /*  56 */ u"Vízsz. pozíció (hüvelyk)", u"Függ. pozíció (hüvelyk)", u"Színek", u"Átlátszó",
        /*  60 */ u"Átlátszó szín", u"Váltott soros", u"Háttér", u"Vízsz. pozíció", u"Függ. pozíció",
        /*  65 */ u"Késleltetés", u"Szűrő", u"Hullám", u"Amplitúdó", u"Hullámhossz", u"Fázis", u"Tükröző",
        /*  72 */ u"Felhasználói szűrő", u"Morfológiai szűrők", u"Ablakméret", u"Maximum", u"Minimum",
        /*  77 */ u"Nyitás", u"Zárás", u"Forgatás", u"Tükrözés", u"Vízszintes", u"Függőleges",
        /*  83 */ u"Frekvenciatartománybeli kép", u"Jelölje ki a tisztítandó területet", u"Törlés",
        /*  86 */ u"Alaphelyzet", u"Animálás", u"Szűrő betöltése", u"Szűrő mentése", u"Domborzati térkép",
        /*  91 */ u"Nyomtatás", u"Margók", u"hüvelyk", u"Jobb", u"Alsó", u"Pozíció", u"Méret", u"Normál",
        /*  99 */ u"Igazítás az oldalhoz", u"Nyújtás az oldalra", u"Megadott méret", u"Gammakorrekció",
        /* 103 */ u"Érték", u"Nyomtatási beállítások", u"Bal margó", u"Felső margó", u"Jobb margó",
        /* 108 */ u"Alsó margó", u"Hely/méret", u"Bal felső", u"Középen fent", u"Jobb felső", u"Bal középen",
        /* 114 */ u"Közép", u"Jobb középen", u"Bal alsó", u"Középen lent", u"Jobb alsó", u"Bezárás",
        /* 120 */ u"Alkalmaz", u"Mértékegységek", u"Egységek", u"Arány", u"Minden grafika",
        /* 125 */ u"Video for Windows", u"Fájl", u"Memória",
        /* 128 */ u"Automatikusan frissíti az előnézetet a kiválasztott módosításokkal", u"Összes nyomtatása",
        /* 130 */ u"Kijelöltek nyomtatása", u"Gyakori grafikus fájlok", u"Minden fájl", u"HSV", u"HSL", u"RGB",
        /* 136 */ u"FFT", u"Élesítés", u"Csatornák", u"képpont", u"képkocka", u"bit", u"bájt", u"dpi", u"KB",
        /* 145 */ u"Igazítás",
    };
    // In these char16_t literals, letters such as ő and ű in "Előnézet" each take one UTF-16 code
    // unit, so the table holds them without any code-page step.
    StoreMessages(msHungarian, texts);
}

}  // namespace imaging
