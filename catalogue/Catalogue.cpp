/*
 * Holds the fixed camera table and converts both ways between a camera's number and the address of
 * its picture. imageAddress builds an address with cameraNumberText; cameraOfAddress reads the
 * number back with cameraNumberOf, looks it up in the table and compares the path with what
 * imageAddress would build. A change to the file name format therefore has to be made on both
 * sides. The tables are constants, so the functions share no changing state and need no order of
 * calls.
 */
#include "catalogue/Catalogue.h"

namespace vsu {

namespace {

using G = CameraGroup;

// Rows run by group and, within a group, by heading letter. The numbers follow no such order: they
// are 1 to 69 without 12, plus seven from 301 to 316, and none occurs twice, so a search by number
// can stop at its first match. The size must grow with the rows: too small does not compile, too
// large leaves a zeroed Camera with null texts at the end.
constexpr std::array<Camera, 75> kCameras{{
    {G::Avenidas, 'A', "Avda. Albufera", "AvdaAlbufera1", 58},
    {G::Avenidas, 'A', "Avda. Albufera (M30)", "AvdaAlbuferaM301", 47},
    {G::Avenidas, 'A', "Avda. América/Fco.Silvel", "AvdaAmricaFcoSilvel1", 17},
    {G::Avenidas, 'C', "Avda. Concha Espina", "AvdaConchaEspina1", 15},
    {G::Avenidas, 'D', "Avda. De la Ilustración", "AvdadelaIlustracin1", 61},
    {G::Avenidas, 'M', "Avda. Monforte de Lemos", "AvdaMonfortedeLemos1", 60},
    {G::Vias, 'A', "Alcalá", "Alcal1", 22},
    {G::Vias, 'A', "Alcalá/Arturo Soria", "AlcalArturoSoria1", 43},
    {G::Vias, 'A', "Alcalá/Gran Vía", "AlcalGranVa1", 29},
    {G::Vias, 'A', "Alfonso XIII/Ramón y Cajal", "AlfonsoXIIIRamnyCajal1", 66},
    {G::Vias, 'A', "Arturo Soria/G.Benitez", "ArturoSoriaGBenitez1", 49},
    {G::Vias, 'A', "Arturo Soria/José Silva", "ArturoSoriaJosSilva1", 65},
    {G::Vias, 'B', "Bravo Murillo/General Yagüe", "BravoMurilloGeneralYage1", 63},
    {G::Vias, 'C', "Cardenal Herrera Oria", "CardenalHerreraOria1", 59},
    {G::Vias, 'C', "Castellana/Rafael Calvo", "CastellanaRafaelCalvo1", 51},
    {G::Vias, 'C', "Cuesta de San Vicente", "CuestadeSanVicente1", 10},
    {G::Vias, 'G', "General Ricardos", "GeneralRicardos1", 56},
    {G::Vias, 'M', "Marqués de Urquijo", "MarqusdeUrquijo1", 48},
    {G::Vias, 'M', "Marqués de Urquijo/Pintor Rosales", "MarqusdeUrquijoPintorRosales1", 67},
    {G::Vias, 'M', "Mayor", "Mayor1", 30},
    {G::Vias, 'O', "O´Donell", "ODonell1", 41},
    {G::Vias, 'P', "Pedro Valdivia", "PedroValdivia1", 50},
    {G::Vias, 'P', "Puente de Segovia", "PuentedeSegovia1", 39},
    {G::Vias, 'P', "Puerta del Angel", "PuertadelAngel1", 55},
    {G::Vias, 'R', "Reina Cristina/Ciudad de Barcelona", "ReinaCristinaCiudaddeBarcelona1", 45},
    {G::Vias, 'R', "Reina Victoria/Pablo Iglesias", "ReinaVictoriaPabloIglesias1", 62},
    {G::Vias, 'R', "Ronda Atocha", "RondaAtocha1", 26},
    {G::Vias, 'S', "San Francisco El Grande", "SanFranciscoelGrande1", 44},
    {G::Vias, 'S', "Serrano/Juan Bravo", "SerranoJuanBravo1", 33},
    {G::Vias, 'S', "Sinesio Delgado", "SinesioDelgado1", 64},
    {G::Vias, 'S', "Sta. Engracia/José Abascal", "StaEngraciaJosAbascal1", 35},
    {G::Vias, 'T', "Torre de Control (1)", "orredeControl11", 53},
    {G::Vias, 'T', "Torre de Control (2)", "orredeControl21", 54},
    {G::Vias, 'T', "Torre España", "orreEspaa1", 42},
    {G::Vias, 'V', "Velazquez", "Velazquez1", 37},
    {G::Glorietas, 'C', "Gta. Carlos V", "GtaCarlosV1", 27},
    {G::Glorietas, 'D', "Gta. De Bilbao", "GtadeBilbao1", 18},
    {G::Glorietas, 'D', "Gta. De Cádiz", "GtadeCdiz1", 69},
    {G::Glorietas, 'D', "Gta. De Cuatro Camino", "GtadeCuatroCamino1", 5},
    {G::Glorietas, 'E', "Gta. Embajadores", "GtaEmbajadores1", 25},
    {G::Glorietas, 'F', "Gta. Fernández Ladreda", "GtaFernndezLadreda1", 46},
    {G::Glorietas, 'M', "Gta. Marqués de Vadillo", "GtaMarqusdeVadillo1", 40},
    {G::Glorietas, 'Q', "Gta. Quevedo", "GtaQuevedo1", 31},
    {G::Glorietas, 'S', "Gta. San Vicente", "GtaSanVicente1", 8},
    {G::Glorietas, 'S', "Gta. Sta. María de la Cabeza", "GtaStaMaradelaCabeza1", 52},
    {G::Plazas, 'A', "Pza. Alonso Martínez", "PzaAlonsoMartnez1", 32},
    {G::Plazas, 'C', "Pza. Castilla (1)", "PzaCastilla11", 1},
    {G::Plazas, 'C', "Pza. Castilla (2)", "PzaCastilla21", 2},
    {G::Plazas, 'C', "Pza. Cibeles", "PzaCibeles1", 28},
    {G::Plazas, 'C', "Pza. Conde Casal", "PzaCondeCasal1", 23},
    {G::Plazas, 'C', "Pza. Cuzco", "PzaCuzco1", 3},
    {G::Plazas, 'D', "Pza. De Callao", "PzadeCallao1", 11},
    {G::Plazas, 'D', "Pza. De Colón", "PzaDeColn1", 19},
    {G::Plazas, 'D', "Pza. De Cristo Rey", "PzaDeCristoRey1", 7},
    {G::Plazas, 'D', "Pza. De España", "PzaDeEspaa1", 9},
    {G::Plazas, 'D', "Pza. De La Moncloa", "PzaDelaMoncloa1", 6},
    {G::Plazas, 'D', "Pza. De Las Ventas", "PzaDelasVentas1", 20},
    {G::Plazas, 'D', "Pza. De Lima", "PzaDeLima1", 4},
    {G::Plazas, 'D', "Pza. De Neptuno", "PzaDeNeptuno1", 38},
    {G::Plazas, 'D', "Pza. De San Juan De La Cruz", "PzaDeSanJuanDelaCruz1", 34},
    {G::Plazas, 'D', "Pza. Dr. Marañón", "PzaDrMaran1", 13},
    {G::Plazas, 'J', "Pza. J. M. Soler", "PzaJMSoler1", 57},
    {G::Plazas, 'J', "Pza. Juan Zorrilla", "PzaJuanZorrilla1", 36},
    {G::Plazas, 'L', "Pza. Legazpi", "PzaLegazpi1", 24},
    {G::Plazas, 'M', "Pza. Manuel Becerra", "PzaManuelBecerra1", 21},
    {G::Plazas, 'M', "Pza. Mariano De Cavia", "PzaMarianoDeCavia1", 68},
    {G::Plazas, 'R', "Pza. República Argentina", "PzaRepblicaArgentina1", 16},
    {G::Plazas, 'R', "Pza. República Dominicana", "PzaRepblicaDominicana1", 14},
    {G::Accesos, '\0', "M-500", "M5001", 314},
    {G::Accesos, '\0', "N-401 Toledo", "N401Toledo1", 308},
    {G::Accesos, '\0', "N-I Burgos", "NIBurgos1", 301},
    {G::Accesos, '\0', "N-II Barcelona", "NIIBarcelona1", 316},
    {G::Accesos, '\0', "N-III Valencia", "NIIIValencia1", 305},
    {G::Accesos, '\0', "N-IV Andalucía", "NIVAndaluca1", 307},
    {G::Accesos, '\0', "N-V Extremadura", "NVExtremadura1", 315},
}};

// One name for each heading letter the group's cameras use, so a camera under a new letter needs
// an entry here too. The digit keeps the names unique across the four arrays: A is A1 here, A2 in
// Vias and A3 in Plazas, as Glorietas has no A.
constexpr std::array<const char *, 4> kAvenidasHeadings{"A1", "C1", "D1", "M1"};
constexpr std::array<const char *, 11> kViasHeadings{"A2", "B1", "C2", "G1", "M2", "O1",
                                                     "P1", "R1", "S1", "T1", "V1"};
constexpr std::array<const char *, 7> kGlorietasHeadings{"C3", "D2", "E1", "F1", "M3", "Q1", "S2"};
constexpr std::array<const char *, 7> kPlazasHeadings{"A3", "C4", "D3", "J1", "L1", "M4", "R2"};

} // namespace

std::span<const Camera> cameras()
{
    // The span points into the constant table, so it and pointers to its elements stay valid for
    // the whole run.
    return kCameras;
}

std::span<const char *const> headingItems(CameraGroup group)
{
    switch (group) {
    case CameraGroup::Avenidas: return kAvenidasHeadings;
    case CameraGroup::Vias: return kViasHeadings;
    case CameraGroup::Glorietas: return kGlorietasHeadings;
    case CameraGroup::Plazas: return kPlazasHeadings;
    // These cameras have '\0' as their heading, so the span is empty.
    case CameraGroup::Accesos: return {};
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new group is left out.
    return {};
}

QString cameraNumberText(unsigned number)
{
    // Five is a minimum width: 28 becomes "00028", but 123456 would keep six digits and
    // cameraNumberOf would refuse it.
    return QStringLiteral("%1").arg(number, 5, 10, QLatin1Char('0'));
}

QString imageAddress(const QString &imageServer, unsigned number)
{
    // The server text goes in front unchanged, so a slash at its end would be doubled.
    return imageServer + QStringLiteral("/camaras/images/real/Camara") + cameraNumberText(number)
        + QStringLiteral(".jpg");
}

std::optional<unsigned> cameraNumberOf(QStringView fileName)
{
    static constexpr QStringView prefix = u"Camara", suffix = u".jpg";
    constexpr qsizetype digits = 5;
    // The exact length, 6 + 5 + 4 = 15, keeps the slice below in range. The comparisons are
    // case-sensitive, so "camara00028.jpg" is refused.
    if (fileName.size() != prefix.size() + digits + suffix.size() || !fileName.startsWith(prefix)
        || !fileName.endsWith(suffix))
        return std::nullopt;
    unsigned number = 0;
    for (const QChar c : fileName.sliced(prefix.size(), digits)) {
        // QChar::isDigit would also accept the digits of other scripts, for which the subtraction
        // below gives wrong values.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // "00028" runs through 0, 0, 0, 2 and 28; five digits reach 99999 at most, so nothing
        // overflows.
        number = number * 10 + unsigned(c.unicode() - u'0');
    }
    return number;
}

const Camera *cameraOfAddress(const QUrl &address)
{
    // Held in a variable because the view below refers to its characters. QUrl::path leaves out
    // query and fragment, so these do not affect the match.
    const QString path = address.path();
    // Without a slash lastIndexOf gives -1 and the slice starts at 0; after a final slash the name
    // is empty and gives no number.
    const std::optional<unsigned> number = cameraNumberOf(QStringView(path).sliced(path.lastIndexOf(u'/') + 1));
    if (!number)
        return nullptr;
    for (const Camera &camera : cameras()) {
        // The file name alone is not enough: the path must end in the whole path from
        // imageAddress. Folders in front of it are accepted.
        if (camera.number == *number)
            return path.endsWith(imageAddress(QString(), camera.number)) ? &camera : nullptr;
    }
    return nullptr;
}

} // namespace vsu
