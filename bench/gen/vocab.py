"""Word lists shared by the generators: MeSH-style headings with tree numbers,
qualifiers, names, places and journals.  All content is invented for testing;
heading names and tree numbers imitate the MeSH style but are not a copy of it."""

import random

# (heading, tree number).  A heading may occur under several tree numbers, as in
# MeSH; the level of an entry is the number of dot-separated parts of its code.
HEADINGS = [
    ("Neoplasms", "C04"),
    ("Neoplasms by Histologic Type", "C04.557"),
    ("Neoplasms by Site", "C04.588"),
    ("Adenocarcinoma", "C04.557.470.035"),
    ("Carcinoma, Squamous Cell", "C04.557.470.200.400.888"),
    ("Breast Neoplasms", "C04.588.180"),
    ("Colorectal Neoplasms", "C04.588.274.476.411.307"),
    ("Colorectal Neoplasms", "C06.405.469.158.356"),
    ("Lung Neoplasms", "C04.588.894.797.520"),
    ("Lung Neoplasms", "C08.381.540"),
    ("Stomach Neoplasms", "C04.588.274.476.767"),
    ("Liver Neoplasms", "C04.588.274.623"),
    ("Prostatic Neoplasms", "C04.588.945.440.770"),
    ("Neoplasm Metastasis", "C04.697.650"),
    ("Cardiovascular Diseases", "C14"),
    ("Heart Diseases", "C14.280"),
    ("Vascular Diseases", "C14.907"),
    ("Heart Failure", "C14.280.434"),
    ("Myocardial Infarction", "C14.280.647.500"),
    ("Hypertension", "C14.907.489"),
    ("Atrial Fibrillation", "C14.280.067.198"),
    ("Nervous System Diseases", "C10"),
    ("Central Nervous System Diseases", "C10.228"),
    ("Alzheimer Disease", "C10.228.140.380.100"),
    ("Parkinson Disease", "C10.228.140.079.862.500"),
    ("Stroke", "C10.228.140.300.775"),
    ("Stroke", "C14.907.253.855"),
    ("Epilepsy", "C10.228.140.490"),
    ("Digestive System Diseases", "C06"),
    ("Gastrointestinal Diseases", "C06.405"),
    ("Inflammatory Bowel Diseases", "C06.405.205.731"),
    ("Crohn Disease", "C06.405.205.731.500"),
    ("Helicobacter Infections", "C01.150.252.400.389"),
    ("Respiratory Tract Diseases", "C08"),
    ("Lung Diseases", "C08.381"),
    ("Asthma", "C08.381.495.108"),
    ("Pulmonary Disease, Chronic Obstructive", "C08.381.495.389"),
    ("Pneumonia", "C08.381.677"),
    ("Infections", "C01"),
    ("Bacterial Infections and Mycoses", "C01.150"),
    ("Virus Diseases", "C01.925"),
    ("COVID-19", "C01.925.705.951.600"),
    ("Sepsis", "C01.757"),
    ("Tuberculosis", "C01.150.252.410.040.552.846"),
    ("Nutritional and Metabolic Diseases", "C18"),
    ("Metabolic Diseases", "C18.452"),
    ("Diabetes Mellitus, Type 2", "C18.452.394.750.149"),
    ("Obesity", "C18.654.726.500"),
    ("Insulin Resistance", "C18.452.394.968"),
    ("Mental Disorders", "F03"),
    ("Mood Disorders", "F03.600"),
    ("Depressive Disorder, Major", "F03.600.300.375"),
    ("Anxiety Disorders", "F03.080"),
    ("Schizophrenia", "F03.700.750"),
    ("Diagnosis", "E01"),
    ("Diagnostic Techniques and Procedures", "E01.370"),
    ("Magnetic Resonance Imaging", "E01.370.350.825.500"),
    ("Tomography, X-Ray Computed", "E01.370.350.700.810.810"),
    ("Biopsy", "E01.370.225.500"),
    ("Ultrasonography", "E01.370.350.850"),
    ("Therapeutics", "E02"),
    ("Drug Therapy", "E02.319"),
    ("Antineoplastic Combined Chemotherapy Protocols", "E02.319.310.037"),
    ("Immunotherapy", "E02.095.465"),
    ("Radiotherapy", "E02.815"),
    ("High-Intensity Focused Ultrasound Ablation", "E02.594.500"),
    ("Surgical Procedures, Operative", "E04"),
    ("Laparoscopy", "E04.502.382"),
    ("Minimally Invasive Surgical Procedures", "E04.502"),
    ("Chemicals and Drugs", "D27"),
    ("Antineoplastic Agents", "D27.505.954.248"),
    ("Anti-Bacterial Agents", "D27.505.954.122.085"),
    ("Biomarkers, Tumor", "D23.101.140"),
    ("Biomarkers", "D23.101"),
    ("Insulin", "D06.472.699.587.200.500"),
    ("Metformin", "D02.078.370.141.450"),
    ("Glucose", "D09.947.875.359.373"),
    ("Cyclic AMP", "D13.695.667.138.209"),
    ("rho-Associated Kinases", "D08.811.913.696.620.682.700.567"),
    ("Proteins", "D12.776"),
    ("Gene Expression Profiling", "E05.393.332"),
    ("Gene Expression Regulation, Neoplastic", "G05.308.310"),
    ("Signal Transduction", "G02.111.820"),
    ("Cell Movement", "G04.185"),
    ("Cell Proliferation", "G04.161.750"),
    ("Apoptosis", "G04.146.954.088"),
    ("Mutation", "G05.365.590"),
    ("Polymorphism, Single Nucleotide", "G05.365.795.598.580"),
    ("Risk Factors", "E05.318.740.872"),
    ("Prognosis", "E01.789"),
    ("Treatment Outcome", "E01.789.800"),
    ("Retrospective Studies", "E05.318.372.500.750.700"),
    ("Prospective Studies", "E05.318.372.500.750.500"),
    ("Cohort Studies", "E05.318.372.500.750"),
    ("Follow-Up Studies", "E05.318.372.500.750.300"),
    ("Survival Analysis", "E05.318.740.872.820"),
    ("Quality of Life", "K01.752.400.750"),
    ("Bibliometrics", "L01.178.151"),
    ("Periodicals as Topic", "L01.178.682.759"),
    ("Humans", "B01.050.150.900.649.313.988.400.112.400.400"),
    ("Animals", "B01.050"),
    ("Mice", "B01.050.150.900.649.313.992.635.505.500"),
    ("Rats", "B01.050.150.900.649.313.992.635.505.700"),
    ("Female", "G01.770.550"),
    ("Male", "G01.770.575"),
    ("Adult", "M01.060.116"),
    ("Middle Aged", "M01.060.116.630"),
    ("Aged", "M01.060.116.100"),
    ("Aged, 80 and over", "M01.060.116.100.080"),
    ("Child", "M01.060.406"),
    ("Adolescent", "M01.060.057"),
    ("Young Adult", "M01.060.116.815"),
    ("Cell Line, Tumor", "A11.251.210.190"),
    ("Epithelial Cells", "A11.436"),
    ("Liver", "A03.620"),
    ("Brain", "A08.186.211"),
    ("Myocardium", "A02.633.567.850"),
]

QUALIFIERS = [
    "diagnosis", "drug therapy", "therapy", "pathology", "metabolism", "genetics",
    "epidemiology", "surgery", "etiology", "complications", "mortality",
    "diagnostic imaging", "physiology", "adverse effects", "instrumentation",
    "methods", "prevention & control", "therapeutic use", "pharmacology",
    "immunology", "blood", "physiopathology", "statistics & numerical data",
    "analysis", "administration & dosage", "chemistry", "cytology",
    "drug effects", "secondary", "standards", "trends", "economics",
]

# Check tags: headings that index almost every record.
CHECK_TAGS = ["Humans", "Female", "Male", "Adult", "Middle Aged", "Aged", "Animals",
              "Mice"]

FIRST_NAMES = [
    "Anna", "Bert", "Carla", "Dmitri", "Elena", "Farid", "Greta", "Hiroshi", "Ines",
    "Jonas", "Katarina", "Liang", "Marta", "Nikolai", "Olga", "Pedro", "Qing",
    "Rosa", "Stefan", "Tomoko", "Ulrich", "Valentina", "Wei", "Ximena", "Yusuf",
    "Zofia", "Mei-Ling", "Jean-Pierre", "Ayodele", "Siobhan",
]
MIDDLE = ["", "", "", "A", "B", "C", "D", "E", "J", "K", "L", "M", "R", "S"]
LAST_NAMES = [
    "Andersen", "Brouwer", "Castellano", "Dubois", "Eriksson", "Fontaine", "Garcia",
    "Hoffmann", "Ivanova", "Jansen", "Kowalski", "Lindqvist", "Moreau", "Nakamura",
    "Okonkwo", "Petrov", "Quaresma", "Rossi", "Schneider", "Tanaka", "Underwood",
    "Van der Berg", "Wang", "Xu", "Yilmaz", "Zhang", "Leydesdorff-Ortega",
    "O'Brien", "Mueller", "Haddad", "Kim", "Li", "Chen", "Singh", "Novak",
]
DEPARTMENTS = [
    "Department of Oncology", "Department of Cardiology", "Department of Neurology",
    "Department of Gastroenterology and Hepatology", "Institute of Pathology",
    "Department of Epidemiology and Biostatistics", "Division of Infectious Diseases",
    "Department of Internal Medicine", "Center for Molecular Medicine",
    "Department of Radiology and Nuclear Medicine", "School of Public Health",
    "Amsterdam School of Communication Research",
    "Laboratory of Cellular and Molecular Pharmacology",
]
INSTITUTIONS = [
    ("University of Amsterdam", "Amsterdam", "The Netherlands"),
    ("Karolinska Institutet", "Stockholm", "Sweden"),
    ("Charite - Universitaetsmedizin Berlin", "Berlin", "Germany"),
    ("University of Tokyo", "Tokyo", "Japan"),
    ("Peking University Health Science Center", "Beijing", "China"),
    ("University of Sao Paulo", "Sao Paulo", "Brazil"),
    ("University of New Mexico Health Sciences Center", "Albuquerque, NM 87131",
     "USA"),
    ("Hospital Clinic de Barcelona", "Barcelona", "Spain"),
    ("University of Cape Town", "Cape Town", "South Africa"),
    ("All India Institute of Medical Sciences", "New Delhi", "India"),
]
JOURNALS = [
    ("J Clin Oncol", "Journal of clinical oncology : official journal of the American "
     "Society of Clinical Oncology", "0732-183X"),
    ("Lancet", "Lancet (London, England)", "0140-6736"),
    ("BMJ", "BMJ (Clinical research ed.)", "0959-8138"),
    ("PLoS One", "PloS one", "1932-6203"),
    ("Scientometrics", "Scientometrics", "0138-9130"),
    ("Mol Biol Cell", "Molecular biology of the cell", "1059-1524"),
    ("Gut", "Gut", "0017-5749"),
    ("Circulation", "Circulation", "0009-7322"),
    ("Neurology", "Neurology", "0028-3878"),
    ("Int J Cancer", "International journal of cancer", "0020-7136"),
    ("Eur Respir J", "The European respiratory journal", "0903-1936"),
    ("J Am Soc Inf Sci Technol", "Journal of the American Society for Information "
     "Science and Technology", "1532-2882"),
]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
          "Nov", "Dec"]
TITLE_OPENERS = [
    "Association between", "Effect of", "Long-term outcomes of", "Trends in",
    "Risk of", "A randomized trial of", "Molecular characterization of",
    "Incidence and prognosis of", "Cost-effectiveness of", "Mapping research on",
]
TITLE_DESIGNS = [
    "a population-based cohort study", "a systematic review and meta-analysis",
    "results from a multicentre randomized controlled trial",
    "a retrospective analysis of registry data", "a bibliometric analysis",
    "a prospective observational study", "an experimental study in mice",
]
ABSTRACT_SENTENCES = [
    "The aim of this study was to examine the relation between exposure and outcome "
    "in a well-defined population.",
    "We included all patients treated between 2005 and 2019 at three academic "
    "centres.",
    "Hazard ratios were estimated with Cox proportional hazards models adjusted for "
    "age, sex and comorbidity.",
    "The primary end point occurred in 12.4% of the intervention group and 15.1% of "
    "the control group.",
    "Expression of the marker was associated with shorter overall survival.",
    "These findings support the use of the approach in routine clinical practice.",
    "Further prospective studies are needed to confirm these observations.",
    "Maps of co-occurring Medical Subject Headings show the structure of the field.",
]


def synthetic_headings(count, rng):
    """Extra heading/tree pairs beyond the curated list, for large vocabularies."""
    words_a = ["Acute", "Chronic", "Congenital", "Hereditary", "Idiopathic",
               "Primary", "Secondary", "Familial", "Juvenile", "Recurrent",
               "Refractory", "Systemic"]
    words_b = ["Myelopathy", "Neuropathy", "Nephropathy", "Cardiomyopathy",
               "Enteropathy", "Arthropathy", "Retinopathy", "Dermatosis",
               "Vasculitis", "Lymphadenopathy", "Myositis", "Hepatitis",
               "Encephalitis", "Fibrosis", "Dysplasia", "Carcinoma", "Sarcoma",
               "Receptor", "Kinase", "Protein"]
    out = []
    letters = "ABCDEFGHIKLMNZ"
    for i in range(count):
        a = words_a[i % len(words_a)]
        b = words_b[(i // len(words_a)) % len(words_b)]
        serial = i // (len(words_a) * len(words_b))
        name = "%s %s" % (a, b) if serial == 0 else "%s %s Type %d" % (a, b, serial)
        letter = letters[i % len(letters)]
        top = "%s%02d" % (letter, 1 + (i // 7) % 20)
        depth = 1 + rng.randrange(5)
        parts = [top] + ["%03d" % rng.randrange(1000) for _ in range(depth)]
        out.append((name, ".".join(parts)))
    return out


def vocabulary(size, seed=0):
    """The curated headings, extended with synthetic ones up to `size` distinct
    heading names (a size at or below the curated count gives the curated list)."""
    rng = random.Random(seed)
    vocab = list(HEADINGS)
    names = {h for h, _ in vocab}
    if size > len(names):
        for name, tree in synthetic_headings(size * 2, rng):
            if len(names) >= size:
                break
            if name not in names:
                names.add(name)
                vocab.append((name, tree))
    return vocab
