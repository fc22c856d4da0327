// The story world as the world commands read and write it. Keys stay
// snake_case because they are the stored file's own keys.

export interface WbEntity {
  id: string;
  entity_type: string;
  name: string;
  description: string;
  // Top-left corner of the entity's card on the World Board.
  x: number;
  y: number;
}

export interface WbRelationship {
  id: string;
  // Entity ids.
  source: string;
  target: string;
  label: string;
}

export interface WorldbuildingData {
  entities: WbEntity[];
  relationships: WbRelationship[];
}

// World facts proposed to merge_worldbuilding; relationship ends are names.
export interface IncomingEntity {
  entity_type: string;
  name: string;
  description: string;
}

export interface IncomingRelationship {
  source: string;
  target: string;
  label: string;
}
