// Message texts of the Western European languages.
#include "imaging/core/qxkutils_messages.h"

namespace imaging {

// Fills the Italian texts and passes them under msItalian. Three slots keep the English wording as
// real strings: 123 "Rate", 126 "File" and 127 "Mem". They reach StoreMessages as those literals,
// not as null placeholders.
void FillMessagesItalian()
{
    // Row 126 holds "File" 126, "Mem" 127 and the long hint at 128, and the next row starts at 129
    // with "Stampa tutto". A literal's length never affects indices; only the count of literals
    // before it does. Apostrophes as in "Lunghezza d'onda" need no escaping inside u"".
    static const TQXMessageTexts texts = {
        /*   0 */ u"Anteprima", u"Originale", u"Risultato", u"OK", u"Annulla", u"Blocca anteprima",
        /*   6 */ u"Copia risultato su originale", u"Contrasto", u"Luminosità", u"Tonalità", u"Saturazione",
        /*  11 */ u"Valore", u"Colore base", u"Nuovo colore", u"Luminanza", u"Rosso", u"Verde", u"Blu",
        /*  18 */ u"Valori filtro", u"Predefiniti", u"Divisore", u"Carica", u"Salva", u"Equalizzazione",
        /*  24 */ u"Soglia", u"Equalizza", u"Istogramma", u"Grigio", u"Luce", u"Sinistra", u"Alto",
        /*  31 */ u"Larghezza", u"Altezza", u"Colore", u"Quantità immagine originale", u"Lente",
        /*  36 */ u"Rifrazione", u"Anteprima parametri", u"Qualità", u"Metodo DCT", u"Fattore di smussatura",
        /*  41 */ u"Scala di grigi", u"Huffman ottimizzato", u"Dimensione originale", u"Dimensione compressa",
        /*  45 */ u"Avanzate", u"Progressivo", u"Compressione", u"Indice immagine", u"Fotometria",
        /*  50 */ u"Info documento acquisito", u"Nome", u"Descrizione", u"Nome pagina", u"Numero pagina", u"di",
        /*  56 */ u"Posiz. orizz. (pollici)", u"Posiz. vert. (pollici)", u"Colori", u"Trasparente",
        /*  60 */ u"Colore trasparente", u"Interlacciato", u"Sfondo", u"Posiz. orizz.", u"Posiz. vert.",
        /*  65 */ u"Ritardo", u"Filtro", u"Onda", u"Ampiezza", u"Lunghezza d'onda", u"Fase", u"Riflettente",
        /*  72 */ u"Filtro utente", u"Filtri morfologici", u"Dimensione finestra", u"Massimo", u"Minimo",
        /*  77 */ u"Apertura", u"Chiusura", u"Ruota", u"Capovolgi", u"Orizzontale", u"Verticale",
        /*  83 */ u"Immagine nel dominio della frequenza", u"Seleziona l'area da pulire", u"Cancella",
        /*  86 */ u"Ripristina", u"Anima", u"Carica filtro", u"Salva filtro", u"Mappa di rilievo", u"Stampa",
        /*  92 */ u"Margini", u"pollici", u"Destra", u"Basso", u"Posizione", u"Dimensione", u"Normale",
        /*  99 */ u"Adatta alla pagina", u"Estendi alla pagina", u"Dimensione specificata", u"Correzione gamma",
        /* 103 */ u"Valore", u"Imposta stampa", u"Margine sinistro", u"Margine superiore", u"Margine destro",
        /* 108 */ u"Margine inferiore", u"Posizione/dimensione", u"In alto a sinistra", u"In alto al centro",
        /* 112 */ u"In alto a destra", u"Al centro a sinistra", u"Centro", u"Al centro a destra",
        /* 116 */ u"In basso a sinistra", u"In basso al centro", u"In basso a destra", u"Chiudi", u"Applica",
        /* 121 */ u"Unità di misura", u"Unità", u"Rate", u"Tutti i formati grafici", u"Video for Windows",
        /* 126 */ u"File", u"Mem", u"Aggiorna automaticamente l'anteprima con le modifiche selezionate",
        /* 129 */ u"Stampa tutto", u"Stampa selezionate", u"File grafici comuni", u"Tutti i file", u"HSV",
        /* 134 */ u"HSL", u"RGB", u"FFT", u"Nitidezza", u"Canali", u"pixel", u"fotogrammi", u"bit", u"byte",
        /* 143 */ u"dpi", u"KB", u"Adatta",
    };
    // Later calls pass this same static object again under msItalian; nothing in this function
    // rebuilds or alters it.
    StoreMessages(msItalian, texts);
}

// Fills the German texts and passes them under msGerman. Slots 123 "Rate" and 145 "Fit" keep the
// English words as real entries. Slot 1 "Quelle" matches its use in slot 6, "Ergebnis in Quelle
// kopieren". Unit words at 139, 141 and 142 are capitalized nouns.
void FillMessagesGerman()
{
    // The last row carries ten literals, from "FFT" at 136 to "Fit" at 145, with no marker in
    // between. Counting 136 plus 9 gives 145, the same last index as every other table here. This
    // is a quick check that an edit kept the length.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Vorschau", u"Quelle", u"Ergebnis", u"OK", u"Abbrechen", u"Automatische Vorschau",
        /*   6 */ u"Ergebnis in Quelle kopieren", u"Kontrast", u"Helligkeit", u"Farbton", u"Sättigung",
        /*  11 */ u"Wert", u"Grundfarbe", u"Neue Farbe", u"Luminanz", u"Rot", u"Grün", u"Blau",
        /*  18 */ u"Filterwerte", u"Vorgaben", u"Divisor", u"Laden", u"Speichern", u"Tonwertausgleich",
        /*  24 */ u"Schwellenwert", u"Ausgleichen", u"Histogramm", u"Grau", u"Licht", u"Links", u"Oben",
        /*  31 */ u"Breite", u"Höhe", u"Farbe", u"Anteil des Originalbilds", u"Linse", u"Brechung",
        /*  37 */ u"Parametervorschau", u"Qualität", u"DCT-Methode", u"Glättungsfaktor", u"Graustufen",
        /*  42 */ u"Optimiertes Huffman", u"Originalgröße", u"Komprimierte Größe", u"Erweitert", u"Progressiv",
        /*  47 */ u"Komprimierung", u"Bildindex", u"Photometrie", u"Angaben zum gescannten Dokument", u"Name",
        /*  52 */ u"Beschreibung", u"Seitenname", u"Seitennummer", u"von", u"Horiz. Position (Zoll)",
        /*  57 */ u"Vert. Position (Zoll)", u"Farben", u"Transparent", u"Transparente Farbe", u"Zeilensprung",
        /*  62 */ u"Hintergrund", u"Horiz. Position", u"Vert. Position", u"Verzögerung", u"Filter", u"Welle",
        /*  68 */ u"Amplitude", u"Wellenlänge", u"Phase", u"Spiegelnd", u"Benutzerfilter",
        /*  73 */ u"Morphologische Filter", u"Fenstergröße", u"Maximum", u"Minimum", u"Öffnung", u"Schließung",
        /*  79 */ u"Drehen", u"Spiegeln", u"Horizontal", u"Vertikal", u"Bild im Frequenzbereich",
        /*  84 */ u"Zu bereinigenden Bereich wählen", u"Löschen", u"Zurücksetzen", u"Animieren",
        /*  88 */ u"Filter laden", u"Filter speichern", u"Bump-Map", u"Drucken", u"Ränder", u"Zoll", u"Rechts",
        /*  95 */ u"Unten", u"Position", u"Größe", u"Normal", u"An Seite anpassen", u"Auf Seite strecken",
        /* 101 */ u"Angegebene Größe", u"Gammakorrektur", u"Wert", u"Druckeinrichtung", u"Linker Rand",
        /* 106 */ u"Oberer Rand", u"Rechter Rand", u"Unterer Rand", u"Position/Größe", u"Oben links",
        /* 111 */ u"Oben Mitte", u"Oben rechts", u"Mitte links", u"Mitte", u"Mitte rechts", u"Unten links",
        /* 117 */ u"Unten Mitte", u"Unten rechts", u"Schließen", u"Übernehmen", u"Maßeinheiten", u"Einheiten",
        /* 123 */ u"Rate", u"Alle Grafiken", u"Video for Windows", u"Datei", u"Speicher",
        /* 128 */ u"Aktualisiert die Vorschau automatisch mit den gewählten Änderungen", u"Alle drucken",
        /* 130 */ u"Auswahl drucken", u"Gängige Grafikdateien", u"Alle Dateien", u"HSV", u"HSL", u"RGB",
        /* 136 */ u"FFT", u"Schärfen", u"Kanäle", u"Pixel", u"Bilder", u"Bit", u"Byte", u"dpi", u"KB", u"Fit",
    };
    // Hands the German table to StoreMessages under msGerman. The static object persists, so a
    // second call passes the identical table.
    StoreMessages(msGerman, texts);
}

// Fills the Spanish texts and passes them under msSpanish. Slot 3 is "Aceptar" rather than "OK",
// slot 143 is "ppp" rather than "dpi", 123 is "Tasa", and 127 keeps "Mem". Each remains one
// literal per slot, so the indices match the English table.
void FillMessagesSpanish()
{
    // Row 18 has five literals, "Valores del filtro" 18 through "Guardar" 22, so "Ecualización"
    // opens row 23. Slots 11 and 103 both read "Valor". They are distinct entries and both must
    // stay for 104 onward to keep their indices.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Vista Previa", u"Original", u"Resultado", u"Aceptar", u"Cancelar", u"Bloquear Vista Previa",
        /*   6 */ u"Copiar resultado al original", u"Contraste", u"Brillo", u"Tono", u"Saturación", u"Valor",
        /*  12 */ u"Color base", u"Color nuevo", u"Luminosidad", u"Rojo", u"Verde", u"Azul",
        /*  18 */ u"Valores del filtro", u"Ajustes predefinidos", u"Divisor", u"Cargar", u"Guardar",
        /*  23 */ u"Ecualización", u"Umbral", u"Ecualizar", u"Histograma", u"Gris", u"Luz", u"Izquierda",
        /*  30 */ u"Arriba", u"Ancho", u"Alto", u"Color", u"Cantidad de imagen original", u"Lente",
        /*  36 */ u"Refracción", u"Vista previa de parámetros", u"Calidad", u"Método DCT",
        /*  40 */ u"Factor de suavizado", u"Escala de grises", u"Huffman óptimo", u"Tamaño original",
        /*  44 */ u"Tamaño comprimido", u"Avanzado", u"Progresivo", u"Compresión", u"Índice de imagen",
        /*  49 */ u"Fotometría", u"Información del documento escaneado", u"Nombre", u"Descripción",
        /*  53 */ u"Nombre de página", u"Número de página", u"de", u"Posición horiz. (pulgadas)",
        /*  57 */ u"Posición vert. (pulgadas)", u"Colores", u"Transparente", u"Color transparente",
        /*  61 */ u"Entrelazado", u"Fondo", u"Posición horiz.", u"Posición vert.", u"Tiempo de retardo",
        /*  66 */ u"Filtro", u"Onda", u"Amplitud", u"Longitud de onda", u"Fase", u"Reflectante",
        /*  72 */ u"Filtro de usuario", u"Filtros morfológicos", u"Tamaño de ventana", u"Máximo", u"Mínimo",
        /*  77 */ u"Apertura", u"Cierre", u"Girar", u"Voltear", u"Horizontal", u"Vertical",
        /*  83 */ u"Imagen en el dominio de la frecuencia", u"Seleccione la región a limpiar", u"Borrar",
        /*  86 */ u"Restablecer", u"Animar", u"Cargar filtro", u"Guardar filtro", u"Mapa de relieve",
        /*  91 */ u"Imprimir", u"Márgenes", u"pulgadas", u"Derecha", u"Abajo", u"Posición", u"Tamaño",
        /*  98 */ u"Normal", u"Ajustar a la página", u"Estirar a la página", u"Tamaño especificado",
        /* 102 */ u"Corrección gamma", u"Valor", u"Configurar impresión", u"Margen izquierdo",
        /* 106 */ u"Margen superior", u"Margen derecho", u"Margen inferior", u"Posición/tamaño",
        /* 110 */ u"Arriba izquierda", u"Arriba centro", u"Arriba derecha", u"Centro izquierda", u"Centro",
        /* 115 */ u"Centro derecha", u"Abajo izquierda", u"Abajo centro", u"Abajo derecha", u"Cerrar",
        /* 120 */ u"Aplicar", u"Unidades de medida", u"Unidades", u"Tasa", u"Todos los gráficos",
        /* 125 */ u"Video for Windows", u"Archivo", u"Mem",
        /* 128 */ u"Actualiza automáticamente la vista previa con los cambios seleccionados", u"Imprimir todo",
        /* 130 */ u"Imprimir selección", u"Archivos gráficos comunes", u"Todos los archivos", u"HSV", u"HSL",
        /* 135 */ u"RGB", u"FFT", u"Enfocar", u"Canales", u"píxel", u"fotogramas", u"bit", u"byte", u"ppp",
        /* 144 */ u"KB", u"Ajustar",
    };
    // Passes the finished Spanish table under msSpanish; the function adds nothing beyond this one
    // call.
    StoreMessages(msSpanish, texts);
}

// Fills the French texts and passes them under msFrench. Slot 127 "Mém." keeps its period inside
// the literal. Slots 142 "octet", 143 "ppp" and 144 "Ko" use French units, while 145 keeps the
// English "Fit" as a real string.
void FillMessagesFrench()
{
    // The long hint at 128 sits alone on its row, so the next marker is 129 with "Tout imprimer".
    // Markers shift with each table's layout, but the slot count and order stay the same as in the
    // other languages.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Prévisualisation", u"Source", u"Résultat", u"OK", u"Annuler", u"Bloquer la prévisualisation",
        /*   6 */ u"Copier le résultat dans la source", u"Contraste", u"Luminosité", u"Teinte", u"Saturation",
        /*  11 */ u"Valeur", u"Couleur de base", u"Nouvelle couleur", u"Luminance", u"Rouge", u"Vert", u"Bleu",
        /*  18 */ u"Valeurs du filtre", u"Préréglages", u"Diviseur", u"Charger", u"Enregistrer", u"Égalisation",
        /*  24 */ u"Seuil", u"Égaliser", u"Histogramme", u"Gris", u"Lumière", u"Gauche", u"Haut", u"Largeur",
        /*  32 */ u"Hauteur", u"Couleur", u"Quantité d'image source", u"Lentille", u"Réfraction",
        /*  37 */ u"Prévisualisation des paramètres", u"Qualité", u"Méthode DCT", u"Facteur de lissage",
        /*  41 */ u"Niveaux de gris", u"Huffman optimisé", u"Taille d'origine", u"Taille compressée", u"Avancé",
        /*  46 */ u"Progressif", u"Compression", u"Index de l'image", u"Photométrie",
        /*  50 */ u"Infos du document numérisé", u"Nom", u"Description", u"Nom de la page", u"Numéro de page",
        /*  55 */ u"sur", u"Position horiz. (pouces)", u"Position vert. (pouces)", u"Couleurs", u"Transparent",
        /*  60 */ u"Couleur transparente", u"Entrelacé", u"Arrière-plan", u"Position horiz.", u"Position vert.",
        /*  65 */ u"Délai", u"Filtre", u"Onde", u"Amplitude", u"Longueur d'onde", u"Phase", u"Réfléchissant",
        /*  72 */ u"Filtre utilisateur", u"Filtres morphologiques", u"Taille de la fenêtre", u"Maximum",
        /*  76 */ u"Minimum", u"Ouverture", u"Fermeture", u"Rotation", u"Retourner", u"Horizontal", u"Vertical",
        /*  83 */ u"Image dans le domaine fréquentiel", u"Sélectionnez la zone à nettoyer", u"Effacer",
        /*  86 */ u"Réinitialiser", u"Animer", u"Charger un filtre", u"Enregistrer le filtre",
        /*  90 */ u"Placage de relief", u"Imprimer", u"Marges", u"pouces", u"Droite", u"Bas", u"Position",
        /*  97 */ u"Taille", u"Normal", u"Ajuster à la page", u"Étirer sur la page", u"Taille spécifiée",
        /* 102 */ u"Correction gamma", u"Valeur", u"Configuration de l'impression", u"Marge gauche",
        /* 106 */ u"Marge haute", u"Marge droite", u"Marge basse", u"Position/taille", u"En haut à gauche",
        /* 111 */ u"En haut au centre", u"En haut à droite", u"Au centre à gauche", u"Centre",
        /* 115 */ u"Au centre à droite", u"En bas à gauche", u"En bas au centre", u"En bas à droite", u"Fermer",
        /* 120 */ u"Appliquer", u"Unités de mesure", u"Unités", u"Taux", u"Tous les graphiques",
        /* 125 */ u"Video for Windows", u"Fichier", u"Mém.",
        /* 128 */ u"Met à jour automatiquement la prévisualisation avec les modifications choisies",
        /* 129 */ u"Tout imprimer", u"Imprimer la sélection", u"Fichiers graphiques courants",
        /* 132 */ u"Tous les fichiers", u"HSV", u"HSL", u"RGB", u"FFT", u"Netteté", u"Canaux", u"pixel",
        /* 140 */ u"images", u"bit", u"octet", u"ppp", u"Ko", u"Fit",
    };
    // Hands the French table to StoreMessages under msFrench; the table and its literals have
    // static storage and remain after return.
    StoreMessages(msFrench, texts);
}

// Fills the Portuguese texts and passes them under msPortuguese. Slot 123 is the translated
// "Taxa", while 127 keeps "Mem" and 143 keeps "dpi". Every slot from 0 to 145 holds a literal,
// none null.
void FillMessagesPortuguese()
{
    // Row 81 holds "Horizontal" 81, "Vertical" 82, "Imagem no domínio da frequência" 83 and
    // "Selecione a região a limpar" 84, so "Limpar" opens row 85. Slots 11 and 103 both read
    // "Valor" and stay separate.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Visualizar", u"Original", u"Resultado", u"OK", u"Cancelar", u"Bloquear visualização",
        /*   6 */ u"Copiar resultado para o original", u"Contraste", u"Brilho", u"Matiz", u"Saturação",
        /*  11 */ u"Valor", u"Cor base", u"Nova cor", u"Luminosidade", u"Vermelho", u"Verde", u"Azul",
        /*  18 */ u"Valores do filtro", u"Predefinições", u"Divisor", u"Carregar", u"Salvar", u"Equalização",
        /*  24 */ u"Limiar", u"Equalizar", u"Histograma", u"Cinza", u"Luz", u"Esquerda", u"Superior",
        /*  31 */ u"Largura", u"Altura", u"Cor", u"Quantidade da imagem original", u"Lente", u"Refração",
        /*  37 */ u"Visualização dos parâmetros", u"Qualidade", u"Método DCT", u"Fator de suavização",
        /*  41 */ u"Escala de cinza", u"Huffman otimizado", u"Tamanho original", u"Tamanho comprimido",
        /*  45 */ u"Avançado", u"Progressivo", u"Compressão", u"Índice da imagem", u"Fotometria",
        /*  50 */ u"Informações do documento digitalizado", u"Nome", u"Descrição", u"Nome da página",
        /*  54 */ u"Número da página", u"de", u"Posição horiz. (polegadas)", u"Posição vert. (polegadas)",
        /*  58 */ u"Cores", u"Transparente", u"Cor transparente", u"Entrelaçado", u"Fundo", u"Posição horiz.",
        /*  64 */ u"Posição vert.", u"Tempo de atraso", u"Filtro", u"Onda", u"Amplitude",
        /*  69 */ u"Comprimento de onda", u"Fase", u"Refletivo", u"Filtro do usuário", u"Filtros morfológicos",
        /*  74 */ u"Tamanho da janela", u"Máximo", u"Mínimo", u"Abertura", u"Fechamento", u"Girar", u"Inverter",
        /*  81 */ u"Horizontal", u"Vertical", u"Imagem no domínio da frequência", u"Selecione a região a limpar",
        /*  85 */ u"Limpar", u"Redefinir", u"Animar", u"Carregar filtro", u"Salvar filtro", u"Mapa de relevo",
        /*  91 */ u"Imprimir", u"Margens", u"polegadas", u"Direita", u"Inferior", u"Posição", u"Tamanho",
        /*  98 */ u"Normal", u"Ajustar à página", u"Esticar na página", u"Tamanho especificado",
        /* 102 */ u"Correção de gama", u"Valor", u"Configurar impressão", u"Margem esquerda", u"Margem superior",
        /* 107 */ u"Margem direita", u"Margem inferior", u"Posição/tamanho", u"Superior esquerdo",
        /* 111 */ u"Superior central", u"Superior direito", u"Centro esquerdo", u"Centro", u"Centro direito",
        /* 116 */ u"Inferior esquerdo", u"Inferior central", u"Inferior direito", u"Fechar", u"Aplicar",
        /* 121 */ u"Unidades de medida", u"Unidades", u"Taxa", u"Todos os gráficos", u"Video for Windows",
        /* 126 */ u"Arquivo", u"Mem", u"Atualiza automaticamente a visualização com as alterações selecionadas",
        /* 129 */ u"Imprimir tudo", u"Imprimir seleção", u"Arquivos gráficos comuns", u"Todos os arquivos",
        /* 133 */ u"HSV", u"HSL", u"RGB", u"FFT", u"Nitidez", u"Canais", u"pixel", u"quadros", u"bit", u"byte",
        /* 143 */ u"dpi", u"KB", u"Ajustar",
    };
    // Passes the static Portuguese table under msPortuguese; repeated calls pass the same object.
    StoreMessages(msPortuguese, texts);
}

// Fills the Dutch texts and passes them under msDutch. Slot 61 keeps "Interlaced" and slot 123
// keeps "Rate", both written as literals, and slot 140 uses "frames". Being real strings, they
// occupy their slots just as translated words do.
void FillMessagesDutch()
{
    // Row 32 carries six literals, "Hoogte" 32 through "Parametervoorbeeld" 37, so "Kwaliteit"
    // opens row 38. A row's length varies from table to table, which is why each row restates its
    // starting index.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Voorbeeld", u"Origineel", u"Resultaat", u"OK", u"Annuleren", u"Voorbeeld vergrendelen",
        /*   6 */ u"Resultaat naar origineel kopiëren", u"Contrast", u"Helderheid", u"Tint", u"Verzadiging",
        /*  11 */ u"Waarde", u"Basiskleur", u"Nieuwe kleur", u"Luminantie", u"Rood", u"Groen", u"Blauw",
        /*  18 */ u"Filterwaarden", u"Voorinstellingen", u"Deler", u"Laden", u"Opslaan", u"Egalisatie",
        /*  24 */ u"Drempel", u"Egaliseren", u"Histogram", u"Grijs", u"Licht", u"Links", u"Boven", u"Breedte",
        /*  32 */ u"Hoogte", u"Kleur", u"Aandeel origineel beeld", u"Lens", u"Breking", u"Parametervoorbeeld",
        /*  38 */ u"Kwaliteit", u"DCT-methode", u"Afvlakfactor", u"Grijstinten", u"Optimale Huffman",
        /*  43 */ u"Oorspronkelijke grootte", u"Gecomprimeerde grootte", u"Geavanceerd", u"Progressief",
        /*  47 */ u"Compressie", u"Afbeeldingsindex", u"Fotometrie", u"Gegevens gescand document", u"Naam",
        /*  52 */ u"Beschrijving", u"Paginanaam", u"Paginanummer", u"van", u"Horiz. positie (inch)",
        /*  57 */ u"Vert. positie (inch)", u"Kleuren", u"Transparant", u"Transparante kleur", u"Interlaced",
        /*  62 */ u"Achtergrond", u"Horiz. positie", u"Vert. positie", u"Vertraging", u"Filter", u"Golf",
        /*  68 */ u"Amplitude", u"Golflengte", u"Fase", u"Reflecterend", u"Gebruikersfilter",
        /*  73 */ u"Morfologische filters", u"Venstergrootte", u"Maximum", u"Minimum", u"Opening", u"Sluiting",
        /*  79 */ u"Draaien", u"Spiegelen", u"Horizontaal", u"Verticaal", u"Afbeelding in frequentiedomein",
        /*  84 */ u"Selecteer het gebied om op te schonen", u"Wissen", u"Herstellen", u"Animeren",
        /*  88 */ u"Filter laden", u"Filter opslaan", u"Bumpmap", u"Afdrukken", u"Marges", u"inch", u"Rechts",
        /*  95 */ u"Onder", u"Positie", u"Grootte", u"Normaal", u"Passend op pagina", u"Uitrekken tot pagina",
        /* 101 */ u"Opgegeven grootte", u"Gammacorrectie", u"Waarde", u"Afdrukinstelling", u"Linkermarge",
        /* 106 */ u"Bovenmarge", u"Rechtermarge", u"Ondermarge", u"Positie/grootte", u"Linksboven",
        /* 111 */ u"Midden boven", u"Rechtsboven", u"Midden links", u"Midden", u"Midden rechts", u"Linksonder",
        /* 117 */ u"Midden onder", u"Rechtsonder", u"Sluiten", u"Toepassen", u"Maateenheden", u"Eenheden",
        /* 123 */ u"Rate", u"Alle afbeeldingen", u"Video for Windows", u"Bestand", u"Geheugen",
        /* 128 */ u"Werkt het voorbeeld automatisch bij met de gekozen wijzigingen", u"Alles afdrukken",
        /* 130 */ u"Selectie afdrukken", u"Gangbare afbeeldingsbestanden", u"Alle bestanden", u"HSV", u"HSL",
        /* 135 */ u"RGB", u"FFT", u"Verscherpen", u"Kanalen", u"pixel", u"frames", u"bit", u"byte", u"dpi",
        /* 144 */ u"KB", u"Passend",
    };
    // Hands the Dutch table to StoreMessages under msDutch; nothing else in this function touches
    // shared state.
    StoreMessages(msDutch, texts);
}

// Fills the Swedish texts and passes them under msSwedish. Slot 123 keeps "Rate". Slot 0
// "Förhandsgranska" and slot 37 "Förhandsgranska parametrar" share a prefix but are independent
// entries.
void FillMessagesSwedish()
{
    // The last row starts at 137 with "Skärpa" and carries nine literals, ending with "Anpassa" at
    // 145. Adding or removing a unit word there would change the final index away from 145.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Förhandsgranska", u"Original", u"Resultat", u"OK", u"Avbryt", u"Lås förhandsgranskning",
        /*   6 */ u"Kopiera resultat till original", u"Kontrast", u"Ljusstyrka", u"Nyans", u"Mättnad",
        /*  11 */ u"Värde", u"Grundfärg", u"Ny färg", u"Luminans", u"Röd", u"Grön", u"Blå", u"Filtervärden",
        /*  19 */ u"Förinställningar", u"Divisor", u"Läs in", u"Spara", u"Utjämning", u"Tröskel", u"Utjämna",
        /*  26 */ u"Histogram", u"Grå", u"Ljus", u"Vänster", u"Överkant", u"Bredd", u"Höjd", u"Färg",
        /*  34 */ u"Andel originalbild", u"Lins", u"Brytning", u"Förhandsgranska parametrar", u"Kvalitet",
        /*  39 */ u"DCT-metod", u"Utjämningsfaktor", u"Gråskala", u"Optimal Huffman", u"Originalstorlek",
        /*  44 */ u"Komprimerad storlek", u"Avancerat", u"Progressiv", u"Komprimering", u"Bildindex",
        /*  49 */ u"Fotometri", u"Info om skannat dokument", u"Namn", u"Beskrivning", u"Sidnamn", u"Sidnummer",
        /*  55 */ u"av", u"Vågr. position (tum)", u"Lodr. position (tum)", u"Färger", u"Genomskinlig",
        /*  60 */ u"Genomskinlig färg", u"Sammanflätad", u"Bakgrund", u"Vågr. position", u"Lodr. position",
        /*  65 */ u"Fördröjning", u"Filter", u"Våg", u"Amplitud", u"Våglängd", u"Fas", u"Reflekterande",
        /*  72 */ u"Användarfilter", u"Morfologiska filter", u"Fönsterstorlek", u"Maximum", u"Minimum",
        /*  77 */ u"Öppning", u"Stängning", u"Rotera", u"Vänd", u"Vågrät", u"Lodrät", u"Bild i frekvensdomänen",
        /*  84 */ u"Markera området som ska rensas", u"Rensa", u"Återställ", u"Animera", u"Läs in filter",
        /*  89 */ u"Spara filter", u"Reliefkarta", u"Skriv ut", u"Marginaler", u"tum", u"Höger", u"Nederkant",
        /*  96 */ u"Position", u"Storlek", u"Normal", u"Anpassa till sidan", u"Sträck ut till sidan",
        /* 101 */ u"Angiven storlek", u"Gammakorrigering", u"Värde", u"Skrivarinställningar", u"Vänstermarginal",
        /* 106 */ u"Övre marginal", u"Högermarginal", u"Nedre marginal", u"Placering/storlek",
        /* 110 */ u"Överst till vänster", u"Överst i mitten", u"Överst till höger", u"Mitten till vänster",
        /* 114 */ u"Mitten", u"Mitten till höger", u"Nederst till vänster", u"Nederst i mitten",
        /* 118 */ u"Nederst till höger", u"Stäng", u"Verkställ", u"Måttenheter", u"Enheter", u"Rate",
        /* 124 */ u"All grafik", u"Video for Windows", u"Fil", u"Minne",
        /* 128 */ u"Uppdaterar förhandsgranskningen automatiskt med de ändringar du valt", u"Skriv ut alla",
        /* 130 */ u"Skriv ut markerade", u"Vanliga grafikfiler", u"Alla filer", u"HSV", u"HSL", u"RGB", u"FFT",
        /* 137 */ u"Skärpa", u"Kanaler", u"pixel", u"bildrutor", u"bit", u"byte", u"dpi", u"KB", u"Anpassa",
    };
    // Passes the Swedish table under msSwedish; the function-local static is initialized once and
    // reused.
    StoreMessages(msSwedish, texts);
}

// Fills the Finnish texts and passes them under msFinnish. Slot 55 is "/", as in the Turkish and
// Hungarian tables, and 123 keeps "Rate". Units at 141 "bittiä", 142 "tavua" and 144 "kt" are
// Finnish forms.
void FillMessagesFinnish()
{
    // Row 46 holds "Progressiivinen" 46 through "Skannatun asiakirjan tiedot" 50, so "Nimi" opens
    // row 51. Checking one such boundary after an edit catches a shifted entry before every later
    // text lands on the wrong message.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Esikatselu", u"Alkuperäinen", u"Tulos", u"OK", u"Peruuta", u"Lukitse esikatselu",
        /*   6 */ u"Kopioi tulos alkuperäiseen", u"Kontrasti", u"Kirkkaus", u"Sävy", u"Kylläisyys", u"Arvo",
        /*  12 */ u"Perusväri", u"Uusi väri", u"Luminanssi", u"Punainen", u"Vihreä", u"Sininen",
        /*  18 */ u"Suodattimen arvot", u"Esiasetukset", u"Jakaja", u"Lataa", u"Tallenna", u"Tasoitus",
        /*  24 */ u"Kynnys", u"Tasoita", u"Histogrammi", u"Harmaa", u"Valo", u"Vasen", u"Yläreuna", u"Leveys",
        /*  32 */ u"Korkeus", u"Väri", u"Alkuperäisen kuvan osuus", u"Linssi", u"Taittuminen",
        /*  37 */ u"Parametrien esikatselu", u"Laatu", u"DCT-menetelmä", u"Pehmennyskerroin", u"Harmaasävy",
        /*  42 */ u"Optimoitu Huffman", u"Alkuperäinen koko", u"Pakattu koko", u"Lisäasetukset",
        /*  46 */ u"Progressiivinen", u"Pakkaus", u"Kuvan indeksi", u"Fotometria", u"Skannatun asiakirjan tiedot",
        /*  51 */ u"Nimi", u"Kuvaus", u"Sivun nimi", u"Sivunumero", u"/", u"Vaakasijainti (tuumaa)",
        /*  57 */ u"Pystysijainti (tuumaa)", u"Värit", u"Läpinäkyvä", u"Läpinäkyvä väri", u"Lomitettu",
        /*  62 */ u"Tausta", u"Vaakasijainti", u"Pystysijainti", u"Viive", u"Suodatin", u"Aalto", u"Amplitudi",
        /*  69 */ u"Aallonpituus", u"Vaihe", u"Heijastava", u"Käyttäjän suodatin", u"Morfologiset suodattimet",
        /*  74 */ u"Ikkunan koko", u"Maksimi", u"Minimi", u"Avaus", u"Sulkeminen", u"Kierrä", u"Käännä",
        /*  81 */ u"Vaaka", u"Pysty", u"Taajuustason kuva", u"Valitse puhdistettava alue", u"Tyhjennä",
        /*  86 */ u"Palauta", u"Animoi", u"Lataa suodatin", u"Tallenna suodatin", u"Kohokartta", u"Tulosta",
        /*  92 */ u"Reunukset", u"tuumaa", u"Oikea", u"Alareuna", u"Sijainti", u"Koko", u"Normaali",
        /*  99 */ u"Sovita sivulle", u"Venytä sivulle", u"Määritetty koko", u"Gammakorjaus", u"Arvo",
        /* 104 */ u"Tulostusasetukset", u"Vasen reunus", u"Yläreunus", u"Oikea reunus", u"Alareunus",
        /* 109 */ u"Sijainti/koko", u"Ylhäällä vasemmalla", u"Ylhäällä keskellä", u"Ylhäällä oikealla",
        /* 113 */ u"Keskellä vasemmalla", u"Keskellä", u"Keskellä oikealla", u"Alhaalla vasemmalla",
        /* 117 */ u"Alhaalla keskellä", u"Alhaalla oikealla", u"Sulje", u"Käytä", u"Mittayksiköt", u"Yksiköt",
        /* 123 */ u"Rate", u"Kaikki kuvat", u"Video for Windows", u"Tiedosto", u"Muisti",
        /* 128 */ u"Päivittää esikatselun automaattisesti valitsemillasi muutoksilla", u"Tulosta kaikki",
        /* 130 */ u"Tulosta valitut", u"Yleiset kuvatiedostot", u"Kaikki tiedostot", u"HSV", u"HSL", u"RGB",
        /* 136 */ u"FFT", u"Terävöitä", u"Kanavat", u"pikseliä", u"ruutua", u"bittiä", u"tavua", u"dpi", u"kt",
        /* 145 */ u"Sovita",
    };
    // Hands the Finnish table to StoreMessages under msFinnish; the literals live for the whole
    // program.
    StoreMessages(msFinnish, texts);
}

// Fills the Danish texts and passes them under msDanish. Slot 123 keeps "Rate", while 127 is
// "Hukommelse", and 145 is the translated "Tilpas".
void FillMessagesDanish()
{
    // Slot 84, "Vælg det område, der skal renses", contains a comma inside its quotes. The comma
    // is part of the text and does not split the entry, so row 84 still runs through "Indlæs
    // filter" at 88 and the next row starts at 89.
    static const TQXMessageTexts texts = {
        /*   0 */ u"Eksempel", u"Original", u"Resultat", u"OK", u"Annuller", u"Lås eksempel",
        /*   6 */ u"Kopiér resultat til original", u"Kontrast", u"Lysstyrke", u"Nuance", u"Mætning", u"Værdi",
        /*  12 */ u"Grundfarve", u"Ny farve", u"Luminans", u"Rød", u"Grøn", u"Blå", u"Filterværdier",
        /*  19 */ u"Forudindstillinger", u"Divisor", u"Indlæs", u"Gem", u"Udligning", u"Tærskel", u"Udlign",
        /*  26 */ u"Histogram", u"Grå", u"Lys", u"Venstre", u"Top", u"Bredde", u"Højde", u"Farve",
        /*  34 */ u"Andel af originalbillede", u"Linse", u"Brydning", u"Eksempel på parametre", u"Kvalitet",
        /*  39 */ u"DCT-metode", u"Udjævningsfaktor", u"Gråtoner", u"Optimal Huffman", u"Oprindelig størrelse",
        /*  44 */ u"Komprimeret størrelse", u"Avanceret", u"Progressiv", u"Komprimering", u"Billedindeks",
        /*  49 */ u"Fotometri", u"Info om scannet dokument", u"Navn", u"Beskrivelse", u"Sidenavn", u"Sidenummer",
        /*  55 */ u"af", u"Vandr. position (tommer)", u"Lodr. position (tommer)", u"Farver", u"Gennemsigtig",
        /*  60 */ u"Gennemsigtig farve", u"Sammenflettet", u"Baggrund", u"Vandr. position", u"Lodr. position",
        /*  65 */ u"Forsinkelse", u"Filter", u"Bølge", u"Amplitude", u"Bølgelængde", u"Fase", u"Reflekterende",
        /*  72 */ u"Brugerfilter", u"Morfologiske filtre", u"Vinduesstørrelse", u"Maksimum", u"Minimum",
        /*  77 */ u"Åbning", u"Lukning", u"Rotér", u"Vend", u"Vandret", u"Lodret", u"Billede i frekvensdomænet",
        /*  84 */ u"Vælg det område, der skal renses", u"Ryd", u"Nulstil", u"Animér", u"Indlæs filter",
        /*  89 */ u"Gem filter", u"Relief-kort", u"Udskriv", u"Margener", u"tommer", u"Højre", u"Bund",
        /*  96 */ u"Position", u"Størrelse", u"Normal", u"Tilpas til side", u"Stræk til side",
        /* 101 */ u"Angivet størrelse", u"Gammakorrektion", u"Værdi", u"Udskriftsopsætning", u"Venstre margen",
        /* 106 */ u"Topmargen", u"Højre margen", u"Bundmargen", u"Placering/størrelse", u"Øverst til venstre",
        /* 111 */ u"Øverst i midten", u"Øverst til højre", u"Midt til venstre", u"Midt", u"Midt til højre",
        /* 116 */ u"Nederst til venstre", u"Nederst i midten", u"Nederst til højre", u"Luk", u"Anvend",
        /* 121 */ u"Måleenheder", u"Enheder", u"Rate", u"Al grafik", u"Video for Windows", u"Fil",
        /* 127 */ u"Hukommelse", u"Opdaterer automatisk eksemplet med de valgte ændringer", u"Udskriv alle",
        /* 130 */ u"Udskriv markerede", u"Almindelige grafikfiler", u"Alle filer", u"HSV", u"HSL", u"RGB",
        /* 136 */ u"FFT", u"Gør skarpere", u"Kanaler", u"pixel", u"billeder", u"bit", u"byte", u"dpi", u"KB",
        /* 145 */ u"Tilpas",
    };
    // Passes the Danish table under msDanish, the last of the languages filled in this file.
    StoreMessages(msDanish, texts);
}

}  // namespace imaging
